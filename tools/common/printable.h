// Text as the command-line programs (kilnenc, kvcinfo) show it on a terminal,
// in a captured log or in JSON: file names are bytes that may hold escape
// sequences (which would clear the screen or set the terminal's title),
// newlines (which would split a log line) or bytes that are not UTF-8 at all.
// Such characters are shown escaped, the rest as it is.
#pragma once

#include <string>

#include <wx/string.h>

// `text` (UTF-8, or any bytes) with each control character written as an
// escape: \n, \r and \t by name, other C0 controls and DEL as \xHH, C1
// controls as \uHHHH; every byte that is not part of valid UTF-8 as \xHH.
// The result is valid UTF-8 without control characters.
std::string printable(const std::string& text);
std::string printable(const wxString& text);
