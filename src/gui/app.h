// The application object: the order in which the program comes up and goes
// down, and the settings' write-back at the end.
#pragma once

#include <functional>

#include <wx/app.h>
#include <wx/frame.h>

// What start-up and shut-down need from the main window and its
// controller: by default the main frame, Controller::initialise and
// Controller::stopSession. A program that runs the application differently
// (a test) may put its own in place of each.
struct AppHooks {
    std::function<wxFrame*(const wxString& caption, const wxSize& size)> createMainFrame;
    std::function<int()> initialiseController;
    std::function<void()> stopSession;
};
AppHooks& appHooks();

class EncoderApp : public wxApp {
public:
    // Brings the toolkit up; without a display it says so in one line (on
    // the standard error) instead of the toolkit's message.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;

    // Whether the last start found no display to open.
    static bool noDisplay() { return s_noDisplay; }

private:
    static bool s_noDisplay;
};

// The text of kiln-encoder --help, in the user's language.
wxString programUsage();

// What kiln-encoder --version prints.
wxString programVersion();
