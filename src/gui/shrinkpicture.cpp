#include "gui/shrinkpicture.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// Adds a row of bytes to the running sums of its columns. In blocks of 16,
// which the compiler turns into vector instructions.
void addRow(uint32_t* __restrict sums, const uint8_t* __restrict row, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (size_t k = 0; k < 16; ++k)
            sums[i + k] += row[i + k];
    for (; i < count; ++i)
        sums[i] += row[i];
}

} // namespace

// Each band of source rows is first summed down its columns, then across
// each target pixel's columns.
void shrinkPicture(const uint8_t* pixels, int width, int height, int stride, uint8_t* out, int outWidth, int outHeight)
{
    std::vector<int> x0(size_t(outWidth) + 1);
    for (int x = 0; x <= outWidth; ++x)
        x0[size_t(x)] = static_cast<int>(static_cast<int64_t>(x) * width / outWidth);
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint32_t> columns(rowBytes);
    for (int ty = 0; ty < outHeight; ++ty) {
        const int y0 = static_cast<int>(static_cast<int64_t>(ty) * height / outHeight);
        const int y1 = static_cast<int>(static_cast<int64_t>(ty + 1) * height / outHeight);
        std::fill(columns.begin(), columns.end(), 0u);
        for (int y = y0; y < y1; ++y)
            addRow(columns.data(), pixels + static_cast<ptrdiff_t>(y) * stride, rowBytes);
        uint8_t* dst = out + size_t(ty) * size_t(outWidth) * 3;
        for (int tx = 0; tx < outWidth; ++tx) {
            // 64 bits: a whole large picture may go into a pixel of a tiny pane.
            uint64_t sum[3] = {0, 0, 0};
            for (int x = x0[size_t(tx)]; x < x0[size_t(tx) + 1]; ++x) {
                sum[0] += columns[size_t(x) * 3];
                sum[1] += columns[size_t(x) * 3 + 1];
                sum[2] += columns[size_t(x) * 3 + 2];
            }
            const uint64_t count = uint64_t(x0[size_t(tx) + 1] - x0[size_t(tx)]) * uint64_t(y1 - y0);
            for (int c = 0; c < 3; ++c)
                dst[tx * 3 + c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
    }
}
