// kiln-encoder: the desktop program.
#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "core/translations.h"
#include "gui/app.h"

wxIMPLEMENT_APP_NO_MAIN(EncoderApp);

namespace {

// --help and --version are answered before the toolkit looks for a display:
// with the toolkit's base alone (a console application object, not the
// window program's), so that they work in a terminal without one.
int answerWithoutWindow(int argc, char** argv, bool help)
{
    wxApp::SetInitializerFunction(nullptr);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk())
        return 1;
    startTranslations();
    std::fputs(static_cast<const char*>((help ? programUsage() : programVersion()).utf8_str()), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return answerWithoutWindow(argc, argv, true);
        if (std::strcmp(argv[i], "--version") == 0)
            return answerWithoutWindow(argc, argv, false);
    }

    // Preconditions are checked with assertions that mark programming
    // errors; in the program a failed one has no visible effect. Debug
    // messages are dropped.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    const int status = wxEntry(argc, argv);
    // Without a display the toolkit's start fails: one line was written,
    // and the status is that of any program that could not do its work.
    return EncoderApp::noDisplay() ? 1 : status;
}
