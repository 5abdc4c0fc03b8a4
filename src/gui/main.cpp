// kiln-encoder: the desktop program.
#include <wx/app.h>
#include <wx/log.h>

#include "gui/app.h"

wxIMPLEMENT_APP_NO_MAIN(EncoderApp);

int main(int argc, char** argv)
{
    // Preconditions are checked with assertions that mark programming
    // errors; in the program a failed one has no visible effect. Debug
    // messages are dropped.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
