/*
 * Hands every failed wxWidgets assertion to fuzzFault, with its function, place, condition and
 * message as UTF-8 text, once failOnToolkitAssertions has installed the handler.
 */
#include "wxasserts.h"

#include <wx/debug.h>
#include <wx/string.h>

#include "scratch.h"

namespace {

void onAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    fuzzFault("toolkit assertion in %s (%s:%d): %s %s", func.utf8_string().c_str(), file.utf8_string().c_str(), line,
              cond.utf8_string().c_str(), msg.utf8_string().c_str());
}

} // namespace

void failOnToolkitAssertions()
{
    wxSetAssertHandler(onAssert);
}
