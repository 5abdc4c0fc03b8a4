/*
 * Checks kiln_scramble, which changes a buffer in place with a key stream that depends on byte
 * position and payload length. Most checks go through a helper that takes its bytes by value, so
 * the caller's data stays intact for comparison.
 */
#include "compressor/kiln_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> scrambled(std::vector<uint8_t> bytes)
{
    kiln_scramble(bytes.data(), bytes.size());
    return bytes;
}

TEST(KilnScramble, KeyIsPositionTimesMultiplierPlusLengthPlusAddend)
{
    // Zero bytes come out as the key stream itself.
    const std::vector<uint8_t> zeros(300, 0);
    const std::vector<uint8_t> key = scrambled(zeros);
    for (size_t i = 0; i < zeros.size(); ++i)
        ASSERT_EQ(key[i], static_cast<uint8_t>(i * KILN_SCRAMBLE_MULTIPLIER + zeros.size() + KILN_SCRAMBLE_ADDEND))
            << "byte " << i;
}

TEST(KilnScramble, IsItsOwnInverse)
{
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_NE(scrambled(data), data);
    EXPECT_EQ(scrambled(scrambled(data)), data);
}

// Going from 10 to 11 bytes raises each key byte by one, modulo 256, so no position may match.
TEST(KilnScramble, EqualContentOfDifferentLengthScramblesDifferently)
{
    const std::vector<uint8_t> shorter(10, 0x42);
    const std::vector<uint8_t> longer(11, 0x42);
    const std::vector<uint8_t> a = scrambled(shorter);
    const std::vector<uint8_t> b = scrambled(longer);
    for (size_t i = 0; i < shorter.size(); ++i)
        EXPECT_NE(a[i], b[i]) << "byte " << i;
}

TEST(KilnScramble, EmptyPayloadIsFine)
{
    // A null pointer with length 0 must not be dereferenced.
    kiln_scramble(nullptr, 0);
}

} // namespace
