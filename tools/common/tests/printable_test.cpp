/*
 * Checks printable against a table of texts and their expected forms, covering controls, valid
 * multi-byte characters and malformed UTF-8.
 */
#include "common/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, ControlCharactersAndStrayBytesAreShownEscaped)
{
    struct Case {
        std::string text, shown;
    };
    // The text with a NUL needs its explicit length, or the string would end there. The C1 literal
    // is split because a hex escape would swallow the digit 2 after it. A backslash stays single,
    // so the output can't be reversed unambiguously.
    const std::vector<Case> cases = {
        {"plain name.mp4", "plain name.mp4"},
        {"caf\xc3\xa9 \xe6\x98\xa0\xe7\x94\xbb \xf0\x9f\x8e\xac.mp4",
         "caf\xc3\xa9 \xe6\x98\xa0\xe7\x94\xbb \xf0\x9f\x8e\xac.mp4"},
        {"two\nlines\r\tx", "two\\nlines\\r\\tx"},
        {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\u009b2J"}, // U+009B, the one-character CSI
        {"bad\xffname", "bad\\xffname"},
        {"cut \xe6\x98", "cut \\xe6\\x98"},            // a sequence cut short
        {"long \xc0\xaf", "long \\xc0\\xaf"},          // overlong '/'
        {"half \xed\xa0\x80", "half \\xed\\xa0\\x80"}, // a UTF-16 surrogate
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
    EXPECT_EQ(printable(wxString::FromUTF8("a\x1b[31mred\n")), "a\\x1b[31mred\\n");
}

} // namespace
