// An offscreen picture: 32-bit A,R,G,B pixels with padded rows, and the
// PixMap through which its pixels are reached.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quicktime/quicktime.h"

struct PixMap {
    Ptr baseAddr = nullptr;
    long rowBytes = 0;
    Rect bounds = {0, 0, 0, 0};
    OSType pixelFormat = k32ARGBPixelFormat;
    int lockCount = 0;
};

struct QTGWorldRecord {
    Rect bounds = {0, 0, 0, 0};
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    PixMap pixMap;
    PixMapPtr pixMapMaster = nullptr; // a PixMapHandle points here
};

// Rows are padded past width × 4 (to a multiple of 64, plus 128): a reader
// must go by the row bytes, and the converter has room to write whole blocks.
long gworldRowBytes(int width);
