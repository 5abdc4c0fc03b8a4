#include "gui/app.h"

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include "gui/aboutdlg.h"
#include "gui/prefsdlg.h"
#include "gui/requirementsdlg.h"
#include "gui/resources.h"
#include "gui/settings.h"
#include "importers/importerregistry.h"

namespace {

// The window shown until the main window exists: the program's caption,
// size and icon, with the preferences and the About box in its menus.
wxFrame* createInterimFrame(const wxString& caption, const wxSize& size)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, caption, wxDefaultPosition, size);
    frame->SetIcons(applicationIcons());
    new wxPanel(frame, wxID_ANY);

    auto* fileMenu = new wxMenu;
    fileMenu->Append(wxID_EXIT, _("E&xit"));
    auto* editMenu = new wxMenu;
    editMenu->Append(wxID_PREFERENCES, _("&Preferences..."));
    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, _("&About..."));
    auto* menuBar = new wxMenuBar;
    menuBar->Append(fileMenu, _("&File"));
    menuBar->Append(editMenu, _("&Edit"));
    menuBar->Append(helpMenu, _("&Help"));
    frame->SetMenuBar(menuBar);

    frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) { frame->Close(); }, wxID_EXIT);
    frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) {
        auto* dialog = new PrefsDlg(frame, PrefsDlg::ID_PREFSDLG, _("Preferences"), wxDefaultPosition, wxSize(400, 300));
        dialog->ShowModal();
        dialog->Destroy();
    }, wxID_PREFERENCES);
    frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) {
        auto* dialog = new AboutDlg(frame, AboutDlg::ID_ABOUTDLG, _("About"), wxDefaultPosition, wxSize(400, 300));
        dialog->ShowModal();
        dialog->Destroy();
    }, wxID_ABOUT);

    frame->Centre();
    return frame;
}

} // namespace

AppHooks& appHooks()
{
    static AppHooks hooks;
    return hooks;
}

bool EncoderApp::OnInit()
{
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
    wxFrame* frame = hooks.createMainFrame ? hooks.createMainFrame(caption, size) : createInterimFrame(caption, size);
    frame->Show(true);

    if (hooks.initialiseController && hooks.initialiseController() < 0) {
        // No OnExit follows a failed OnInit: QuickTime goes down here.
        stopQuickTime();
        return false;
    }

    // First use of the settings: they are loaded now.
    if (Settings::instance().showRequire) {
        auto* dialog = new RequirementsDlg(GetTopWindow(), RequirementsDlg::ID_REQUIREMENTSDLG,
            _("Requirements"), wxDefaultPosition, wxSize(400, 300));
        dialog->ShowModal();
        dialog->Destroy();
    }
    return true;
}

int EncoderApp::OnExit()
{
    // A session still running (however the main loop ended) stops before
    // QuickTime goes down.
    if (appHooks().stopSession)
        appHooks().stopSession();
    stopQuickTime();

    // The settings are written here, at the end of OnExit: the toolkit is
    // still wholly up (files, conversions, logging), as it no longer is when
    // the program's static objects are destroyed. Settings that were never
    // loaded (start-up ended early) are not written either.
    if (Settings::exists())
        Settings::instance().save();
    return wxApp::OnExit();
}
