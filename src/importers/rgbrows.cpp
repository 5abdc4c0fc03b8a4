#include "importers/rgbrows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define KILN_RGBROWS_SSSE3 1
#endif

namespace {

#if KILN_RGBROWS_SSSE3

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

// Sixteen bytes at a time, five whole pixels of each used: the sixteenth
// byte written is the next pixel's first, written again by the next step or
// the plain loop after. Steps stop where a load or store would leave the row.
// Returns the pixels done.
__attribute__((target("ssse3"))) int bgrSteps(const uint8_t* bgr, uint8_t* rgb, int width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const int bytes = width * 3;
    int at = 0;
    for (; at + 16 <= bytes; at += 15) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + at), _mm_shuffle_epi8(in, order));
    }
    return at / 3;
}

// Four pixels a step: sixteen bytes in, twelve out (the four after them are
// written as zeros and then again by the next step or the plain loop).
__attribute__((target("ssse3"))) int argbSteps(const uint8_t* argb, uint8_t* rgb, int width)
{
    const __m128i order = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    int x = 0;
    for (; x * 3 + 16 <= width * 3 && x + 4 <= width; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + x * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + x * 3), _mm_shuffle_epi8(in, order));
    }
    return x;
}

#else

bool haveSsse3()
{
    return false;
}
int bgrSteps(const uint8_t*, uint8_t*, int)
{
    return 0;
}
int argbSteps(const uint8_t*, uint8_t*, int)
{
    return 0;
}

#endif

} // namespace

void bgrRowToRgb(const uint8_t* bgr, uint8_t* rgb, int width)
{
    int x = haveSsse3() ? bgrSteps(bgr, rgb, width) : 0;
    for (; x < width; ++x) {
        rgb[x * 3 + 0] = bgr[x * 3 + 2];
        rgb[x * 3 + 1] = bgr[x * 3 + 1];
        rgb[x * 3 + 2] = bgr[x * 3 + 0];
    }
}

void argbRowToRgb(const uint8_t* argb, uint8_t* rgb, int width)
{
    int x = haveSsse3() ? argbSteps(argb, rgb, width) : 0;
    for (; x < width; ++x) {
        rgb[x * 3 + 0] = argb[x * 4 + 1];
        rgb[x * 3 + 1] = argb[x * 4 + 2];
        rgb[x * 3 + 2] = argb[x * 4 + 3];
    }
}
