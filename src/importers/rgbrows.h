// Rows of pixels turned into packed RGB (red first), as both importers hand
// their pictures on: from the BGR rows of a DirectShow RGB24 sample and from
// the ARGB rows of a QuickTime 32-bit picture. Each call writes exactly
// `width` pixels and reads exactly the row's own pixels, nothing past them.
#pragma once

#include <cstdint>

void bgrRowToRgb(const uint8_t* bgr, uint8_t* rgb, int width);
void argbRowToRgb(const uint8_t* argb, uint8_t* rgb, int width);
