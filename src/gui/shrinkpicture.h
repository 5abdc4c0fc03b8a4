// Shrinking a picture for a preview pane by box averaging: each pixel of the
// smaller picture is the rounded mean of the source pixels it covers. Plain
// arithmetic on rows of 24-bit RGB; no window code.
#pragma once

#include <cstdint>

// Shrinks the `width` x `height` picture at `pixels` (rows `stride` bytes
// apart; a negative stride walks up through memory, as a bottom-up picture
// does) into `out`, `outWidth` x `outHeight` pixels with rows
// `outWidth` * 3 bytes apart. Neither target side may be larger than the
// source's nor smaller than 1; equal sizes copy pixel for pixel. Source
// column x and row y go to target column x * outWidth / width and row
// y * outHeight / height.
void shrinkPicture(const uint8_t* pixels, int width, int height, int stride, uint8_t* out, int outWidth, int outHeight);
