#include "childprogram.h"

#include <cstdio>

#include <wx/debug.h>
#include <wx/log.h>
#include <wx/string.h>

namespace {

bool g_failed = false;

void onAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "assertion %s:%d in %s: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
    g_failed = true;
}

} // namespace

// Read by LeakSanitizer in sanitizer builds: fontconfig keeps the font
// patterns GTK asks for until the process ends (as in the test main).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

void startChildProgram()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    wxSetAssertHandler(onAssert);
    wxLog::SetLogLevel(wxLOG_Info);
}

void childProgramFailed()
{
    g_failed = true;
}

int childProgramStatus(int result)
{
    return g_failed ? 3 : result;
}
