#include "importers/rgbrows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Every width up to a few steps of the fast path and some larger ones: each
// pixel in its place, red first, and not one byte written outside the row.
// The rows sit in buffers of their exact size, so a read or write past them
// shows under AddressSanitizer too.
TEST(RgbRows, EveryPixelOfTheRowAndNothingBeyond)
{
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w)
        widths.push_back(w);
    for (int w : {161, 854, 1279, 1280, 1920})
        widths.push_back(w);

    for (int width : widths) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3);
        std::vector<uint8_t> argb(static_cast<size_t>(width) * 4);
        for (int x = 0; x < width; ++x) {
            const uint8_t r = static_cast<uint8_t>(x * 7 + 1), g = static_cast<uint8_t>(x * 13 + 2),
                          b = static_cast<uint8_t>(x * 29 + 3);
            bgr[x * 3 + 0] = b;
            bgr[x * 3 + 1] = g;
            bgr[x * 3 + 2] = r;
            argb[x * 4 + 0] = 0xFF;
            argb[x * 4 + 1] = r;
            argb[x * 4 + 2] = g;
            argb[x * 4 + 3] = b;
        }
        // The row between two guard bytes, in its own exact-size buffer.
        const size_t rowBytes = static_cast<size_t>(width) * 3;
        for (int source = 0; source < 2; ++source) {
            SCOPED_TRACE(source == 0 ? "bgr" : "argb");
            std::vector<uint8_t> framed(rowBytes + 2, 0xA5);
            std::vector<uint8_t> exact(rowBytes, 0xA5);
            if (source == 0) {
                bgrRowToRgb(bgr.data(), framed.data() + 1, width);
                bgrRowToRgb(bgr.data(), exact.data(), width);
            } else {
                argbRowToRgb(argb.data(), framed.data() + 1, width);
                argbRowToRgb(argb.data(), exact.data(), width);
            }
            EXPECT_EQ(framed.front(), 0xA5);
            EXPECT_EQ(framed.back(), 0xA5);
            for (int x = 0; x < width; ++x) {
                const uint8_t want[3] = {bgr[x * 3 + 2], bgr[x * 3 + 1], bgr[x * 3 + 0]};
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(framed[1 + x * 3 + c], want[c]) << "pixel " << x << ", channel " << c;
                    ASSERT_EQ(exact[x * 3 + c], want[c]) << "pixel " << x << ", channel " << c;
                }
            }
        }
    }
}

} // namespace
