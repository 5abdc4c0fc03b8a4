#include "gui/app.h"

#include <csignal>
#include <cstdio>

#include <wx/image.h>
#include <wx/log.h>

#include "core/translations.h"
#include "gui/controller.h"
#include "gui/frame.h"
#include "gui/requirementsdlg.h"
#include "gui/settings.h"
#include "importers/importerregistry.h"
#include "kilnversion.h"

namespace {

// SIGTERM (a logout, a service manager, kill) and SIGHUP (the terminal that
// started the program went): the program ends as when its window is closed,
// without the question a running session asks a person, so the running
// movie ends as Stop Encode ends it and leaves no hidden file. Called from
// the main loop, where the toolkit hands the signal on: nothing here runs
// inside the signal handler.
void onStopSignal(int)
{
    wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    if (top != nullptr)
        top->Close(true);
    else if (wxTheApp != nullptr)
        wxTheApp->ExitMainLoop();
}

} // namespace

AppHooks& appHooks()
{
    static AppHooks hooks;
    return hooks;
}

bool EncoderApp::s_noDisplay = false;

bool EncoderApp::Initialize(int& argc, wxChar** argv)
{
    bool ok = false;
    {
        // The toolkit's own complaint is a log line with a time stamp that
        // suggests setting DISPLAY even on Wayland: ours replaces it.
        wxLogNull quiet;
        ok = wxApp::Initialize(argc, argv);
    }
    s_noDisplay = !ok;
    if (!ok) {
        startTranslations();
        std::fprintf(stderr, "%s\n",
                     static_cast<const char*>(
                         _("kiln-encoder: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY names "
                           "one that answers); kilnenc encodes without one.")
                             .utf8_str()));
    }
    return ok;
}

wxString programUsage()
{
    return _("Usage: kiln-encoder [OPTION] [MOVIE|FOLDER|LIST.kbl]...\n"
             "Opens the Kiln Encoder window. Movies and the movies of folders named join the\n"
             "batch as if dropped on the window; a batch list (.kbl) named alone is opened.\n"
             "\n"
             "  --help      show this text\n"
             "  --version   show the version of the program\n"
             "\n"
             "The toolkit's own options (GTK), such as --display=DISPLAY, are taken as well.\n"
             "To encode without a window, use kilnenc.\n"
             "\n"
             "Exit status: 0 the window was closed; 1 no display to open it on.\n");
}

wxString programVersion()
{
    return "kiln-encoder (Kiln Encoder) " KILN_VERSION "\n";
}

bool EncoderApp::OnInit()
{
    // The user's language before any text is made: the settings' choice,
    // else the system's (the toolkit's stock texts and GTK's own follow).
    startTranslations(Settings::instance().language, true);

    // QuickTime first, before any window: its success decides whether the
    // QuickTime importer is offered. Then the importers for the sessions.
    startQuickTime();
    registerImporters();

    // The About picture is XPM data, the toolbar buttons and icon PNG.
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);

    AppHooks& hooks = appHooks();
    const wxString caption = _("Kiln Encoder");
    const wxSize size(640, 480);
    wxFrame* mainFrame = hooks.createMainFrame ? hooks.createMainFrame(caption, size) : new frame(caption, size);
    mainFrame->Show(true);
    SetSignalHandler(SIGTERM, onStopSignal);
    SetSignalHandler(SIGHUP, onStopSignal);

    const int status = hooks.initialiseController ? hooks.initialiseController() : Controller::instance().initialise();
    if (status < 0) {
        // No OnExit follows a failed OnInit: QuickTime goes down here.
        stopQuickTime();
        return false;
    }

    if (Settings::instance().showRequire) {
        auto* dialog = new RequirementsDlg(GetTopWindow(), RequirementsDlg::ID_REQUIREMENTSDLG, _("Requirements"),
                                           wxDefaultPosition, wxSize(400, 300));
        dialog->ShowModal();
        dialog->Destroy();
    }

    // Movies, folders or one batch list named on the command line join the
    // batch as if dropped on the window.
    wxArrayString paths;
    for (int i = 1; i < argc; ++i)
        paths.push_back(argv[i]);
    if (!paths.empty())
        Controller::instance().openOrAdd(paths);
    return true;
}

int EncoderApp::OnExit()
{
    // A session still running (however the main loop ended) stops before
    // QuickTime goes down.
    if (appHooks().stopSession)
        appHooks().stopSession();
    else
        Controller::instance().stopSession();
    stopQuickTime();

    // The settings are written here, at the end of OnExit: the toolkit is
    // still wholly up (files, conversions, logging), as it no longer is when
    // the program's static objects are destroyed. Settings that were never
    // loaded (start-up ended early) are not written either.
    if (Settings::exists())
        Settings::instance().save();
    return wxApp::OnExit();
}
