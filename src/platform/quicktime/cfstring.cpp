// Core Foundation strings, as far as a native path needs them.
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "platform/quicktime/cfstring.h"
#include "platform/quicktime/objectregistry.h"

namespace {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(const unsigned char* text)
{
    while (*text != 0) {
        unsigned c = *text;
        // The lead byte fixes how many continuation bytes follow and the smallest value that needs
        // that length.
        int extra;
        unsigned minimum;
        if (c < 0x80) {
            ++text;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            minimum = 0x80;
            c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            minimum = 0x800;
            c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            minimum = 0x10000;
            c &= 0x07;
        } else {
            return false;
        }
        ++text;
        for (int i = 0; i < extra; ++i, ++text) {
            // The terminating zero fails this test too, so a sequence cut short ends here and the
            // loop does not read past the string.
            if ((*text & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*text & 0x3F);
        }
        // The bytes E0 80 AF decode to 0x2F, below the three-byte minimum of 0x800, and are
        // refused as overlong.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

} // namespace

CFStringRef CFStringCreateWithCString(CFAllocatorRef /*alloc*/, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr)
        return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cStr);
    // ASCII bytes are already valid UTF-8, so both encodings are stored unchanged.
    if (encoding == kCFStringEncodingASCII) {
        for (const unsigned char* p = bytes; *p != 0; ++p) {
            if (*p >= 0x80)
                return nullptr;
        }
    } else if (encoding != kCFStringEncodingUTF8 || !validUtf8(bytes)) {
        return nullptr;
    }
    auto* string = new (std::nothrow) QTCFString();
    if (string == nullptr)
        return nullptr;
    string->utf8 = cStr;
    // Registration is what makes the pointer count as a live string in the calls below.
    ObjectRegistry::instance().add(string, QtObjectKind::String);
    return string;
}

CFTypeRef CFRetain(CFTypeRef cf)
{
    auto* string = static_cast<const QTCFString*>(cf);
    if (!isLive<QtObjectKind::String>(string))
        return nullptr;
    const_cast<QTCFString*>(string)->refs.fetch_add(1);
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    auto* string = const_cast<QTCFString*>(static_cast<const QTCFString*>(cf));
    if (!isLive<QtObjectKind::String>(string))
        return;
    // fetch_sub gives the count before the subtraction, so 1 means the last reference has gone.
    // The entry is removed before the delete, while the address still belongs to this string.
    if (string->refs.fetch_sub(1) == 1) {
        ObjectRegistry::instance().remove(string, QtObjectKind::String);
        delete string;
    }
}

// The result points into the record and lasts only as long as the string does.
const std::string* stringOf(CFStringRef string)
{
    if (!isLive<QtObjectKind::String>(string))
        return nullptr;
    return &string->utf8;
}
