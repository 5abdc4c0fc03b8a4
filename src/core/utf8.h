// Well-formed UTF-8, as RFC 3629 defines it: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF. The toolkit's decoder lets the last two
// through, and a string holding such a character can't be turned back into
// the same bytes (or into any), so text that leaves or enters the program as
// UTF-8 is checked with this first.
#pragma once

#include <cstddef>
#include <string>

inline bool isWellFormedUtf8(const char* text, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || size - i < length)
            return false;
        unsigned cp = c & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

inline bool isWellFormedUtf8(const std::string& text)
{
    return isWellFormedUtf8(text.data(), text.size());
}
