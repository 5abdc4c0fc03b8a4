// The preview's box-average shrink on rows of bytes: each target pixel the
// rounded mean of the source pixels it covers, whatever the rows' layout in
// memory.
#include "gui/shrinkpicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// How the source rows lie in memory.
struct Layout {
    const char* what;
    int padding;   // bytes after each row's pixels, set to 0xFF
    bool bottomUp; // last row first, walked with a negative stride
};

const Layout LAYOUTS[] = {
    {"packed rows", 0, false},
    {"padded rows", 7, false},
    {"padded rows, last row first", 5, true},
};

// Lays out a picture given top row first with rows width * 3 bytes long,
// and shrinks it.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& picture, int width, int height, const Layout& layout,
                            int outWidth, int outHeight)
{
    const size_t rowBytes = size_t(width) * 3;
    const size_t stride = rowBytes + size_t(layout.padding);
    std::vector<uint8_t> memory(stride * size_t(height), 0xFF);
    for (int y = 0; y < height; ++y) {
        const size_t at = size_t(layout.bottomUp ? height - 1 - y : y) * stride;
        std::copy(picture.begin() + ptrdiff_t(size_t(y) * rowBytes),
                  picture.begin() + ptrdiff_t(size_t(y + 1) * rowBytes), memory.begin() + ptrdiff_t(at));
    }
    const uint8_t* top = layout.bottomUp ? &memory[size_t(height - 1) * stride] : memory.data();
    const int signedStride = layout.bottomUp ? -int(stride) : int(stride);
    // One byte past the target, to show a write beyond it.
    std::vector<uint8_t> out(size_t(outWidth) * size_t(outHeight) * 3 + 1, 0xAB);
    shrinkPicture(top, width, height, signedStride, out.data(), outWidth, outHeight);
    EXPECT_EQ(out.back(), 0xAB) << "written past the target";
    out.pop_back();
    return out;
}

struct Size {
    int width, height;
};

struct Case {
    const char* what;
    Size from, to;
    std::vector<uint8_t> picture; // top row first, packed
    std::vector<uint8_t> expected;
};

// Worked by hand: each expected byte is (sum + count / 2) / count over the
// pixels the target covers.
// clang-format off
const Case CASES[] = {
    {"equal sizes copy pixel for pixel", {3, 2}, {3, 2},
     {1, 2, 3,  4, 5, 6,  7, 8, 9,
      10, 11, 12,  13, 14, 15,  16, 17, 18},
     {1, 2, 3,  4, 5, 6,  7, 8, 9,
      10, 11, 12,  13, 14, 15,  16, 17, 18}},
    {"halved: each pixel the mean of a 2 x 2 block", {4, 2}, {2, 1},
     {0, 0, 0,  10, 20, 30,  100, 100, 100,  200, 0, 50,
      2, 4, 6,  12, 0, 255,  101, 99, 0,  0, 1, 2},
     {6, 6, 73,  100, 50, 38}},
    {"a mean of a half rounds up", {2, 1}, {1, 1},
     {0, 1, 255,  1, 2, 254},
     {1, 2, 255}},
    // Target columns start at x * 2 / 5: columns 0-1, then 2-4.
    {"odd width: five columns into two take two and three", {5, 1}, {2, 1},
     {10, 0, 1,  20, 0, 2,  30, 255, 3,  40, 255, 4,  60, 255, 5},
     {15, 0, 2,  43, 255, 4}},
    // Target rows start at y * 2 / 3: row 0, then rows 1-2.
    {"odd height: three rows into two take one and two", {1, 3}, {1, 2},
     {10, 10, 10,
      20, 40, 60,
      30, 50, 71},
     {10, 10, 10,
      25, 45, 66}},
    {"one pixel: the mean of the whole picture", {3, 3}, {1, 1},
     {1, 255, 0,  2, 255, 0,  3, 255, 0,
      4, 255, 0,  5, 0, 5,    6, 255, 0,
      7, 255, 0,  8, 255, 0,  9, 255, 0},
     {5, 227, 1}},
    {"one column into one pixel", {1, 4}, {1, 1},
     {0, 100, 7,
      0, 100, 7,
      0, 100, 7,
      3, 104, 8},
     {1, 101, 7}},
};
// clang-format on

TEST(ShrinkPicture, HandWorkedCasesInEveryLayout)
{
    for (const Case& c : CASES) {
        ASSERT_EQ(c.picture.size(), size_t(c.from.width) * size_t(c.from.height) * 3) << c.what;
        ASSERT_EQ(c.expected.size(), size_t(c.to.width) * size_t(c.to.height) * 3) << c.what;
        for (const Layout& layout : LAYOUTS) {
            SCOPED_TRACE(std::string(c.what) + ", " + layout.what);
            EXPECT_EQ(shrink(c.picture, c.from.width, c.from.height, layout, c.to.width, c.to.height), c.expected);
        }
    }
}

// Larger pictures, rows longer than the 16-byte blocks the column sums are
// taken in and no multiple of them, against the mean of each target's
// pixels added up one by one.
TEST(ShrinkPicture, LargerPicturesGiveTheMeanOfWhatEachPixelCovers)
{
    const struct {
        int width, height, outWidth, outHeight;
    } sizes[] = {{37, 23, 10, 7}, {64, 36, 63, 35}, {101, 3, 1, 1}, {7, 50, 7, 3}, {16, 16, 16, 16}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> picture(size_t(s.width) * size_t(s.height) * 3);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = uint8_t((i * 37 + i / 7 * 11 + (i * i) % 13) % 256);
        std::vector<uint8_t> expected;
        for (int ty = 0; ty < s.outHeight; ++ty)
            for (int tx = 0; tx < s.outWidth; ++tx) {
                const int x0 = tx * s.width / s.outWidth, x1 = (tx + 1) * s.width / s.outWidth;
                const int y0 = ty * s.height / s.outHeight, y1 = (ty + 1) * s.height / s.outHeight;
                const int count = (x1 - x0) * (y1 - y0);
                for (int channel = 0; channel < 3; ++channel) {
                    int sum = 0;
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x)
                            sum += picture[(size_t(y) * size_t(s.width) + size_t(x)) * 3 + size_t(channel)];
                    expected.push_back(uint8_t((sum + count / 2) / count));
                }
            }
        for (const Layout& layout : LAYOUTS) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " into " +
                         std::to_string(s.outWidth) + "x" + std::to_string(s.outHeight) + ", " + layout.what);
            EXPECT_EQ(shrink(picture, s.width, s.height, layout, s.outWidth, s.outHeight), expected);
        }
    }
}

TEST(ShrinkPicture, AWholeLargePictureInOnePixelSumsPastThirtyTwoBits)
{
    // 4200 x 4200 white pixels add up to 255 * 17.64 million, more than 32
    // bits hold. Every row is the same memory (stride 0): the picture needs
    // one row of bytes, not 53 MB.
    const int side = 4200;
    const std::vector<uint8_t> row(size_t(side) * 3, 255);
    uint8_t out[3] = {};
    shrinkPicture(row.data(), side, side, 0, out, 1, 1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
}

} // namespace
