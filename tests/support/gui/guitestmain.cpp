// Entry point of the desktop program's tests: GoogleTest run from inside the
// main loop of a real wxApp, so that every test meets the toolkit as the
// program does (see guitest.h).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>

#include "expectedasserts.h"
#include "guitest.h"
#include "scratchdir.h"

namespace {

wxFrame* g_frame = nullptr;
int g_result = 1;

class GuiTestApp : public wxApp {
public:
    bool OnInit() override
    {
        // The command line belongs to GoogleTest (already parsed in main),
        // so wxApp::OnInit's parser is not called.
        failOnToolkitAsserts();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();

        g_frame = new wxFrame(nullptr, wxID_ANY, "Kiln tests", wxPoint(0, 0), wxSize(640, 480));
        g_frame->Show();
        SetTopWindow(g_frame);
        Bind(wxEVT_IDLE, &GuiTestApp::onFirstIdle, this);
        return true;
    }

private:
    void onFirstIdle(wxIdleEvent& event)
    {
        event.Skip();
        Unbind(wxEVT_IDLE, &GuiTestApp::onFirstIdle, this);
        g_result = RUN_ALL_TESTS();
        if (g_frame != nullptr) {
            g_frame->Destroy();
            g_frame = nullptr;
        }
        ExitMainLoop();
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

// Read by LeakSanitizer in sanitizer builds: fontconfig keeps font patterns
// for the life of the process (GTK's text layout asks for them) and never
// frees them; so does GLib with what its start-up code allocates when GTK's
// file chooser first loads the GIO modules (only GLib's own frames are on
// that stack). Leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}

wxFrame* testFrame()
{
    return g_frame;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The X11 backend, where wxUIActionSimulator works; no accessibility bus
    // (a virtual X server has none).
    setenv("GDK_BACKEND", "x11", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    // What the toolkit keeps of its own (the file chooser's recent files and
    // state, dconf's and the accessibility bus's files) goes to this run's
    // scratch folder, never the user's home; the programs a test starts
    // inherit it. Set before GLib first reads it.
    const std::string desktop = testFolder() + "/desktop";
    std::filesystem::create_directories(desktop + "/data");
    std::filesystem::create_directories(desktop + "/cache");
    setenv("XDG_DATA_HOME", (desktop + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (desktop + "/cache").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    if (wxEntry(argc, argv) != 0)
        return 1;
    return g_result;
}
