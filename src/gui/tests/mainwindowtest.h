// Helpers for the tests of the main window and its controller: the window
// itself, copies of the movie fixtures in a temporary folder (sessions write
// their output next to the movies), message boxes answered and recorded, and
// what the log and the batch show.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/testing.h>
#include <wx/weakref.h>

#include "gui/frame.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

class BatchView;
class TempConfig;
class LogView;
class wxNotebook;

// A scratch folder of the test (ScratchDir) in the window's strings,
// removed with everything in it.
class TempDir {
public:
    TempDir() : m_path(wxString::FromUTF8(m_scratch.path())) {}

    const wxString& path() const { return m_path; }
    wxString file(const wxString& name) const { return m_path + "/" + name; }
    // A copy of the movie fixture `name` in this folder; returns its path.
    wxString copyFixture(const wxString& name, const wxString& as = wxString()) const;
    // A file holding `text`; returns its path.
    wxString write(const wxString& name, const std::string& text) const;

private:
    const ScratchDir m_scratch;
    const wxString m_path;
};

// A 30 s movie, made once per test run with ffmpeg, long enough for a
// session to be caught running: 640x360 at 25 fps, the top half moving
// (testsrc2), the bottom half four bars, left to right red, green, blue,
// white; a 440 Hz tone. Copied into `dir`.
wxString longMovie(const TempDir& dir);

// The main window, made and shown; destroyed at the end unless it went
// already (closing it).
class MainWindow {
public:
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    frame* window() const { return m_frame.get(); }
    bool exists() const { return m_frame.get() != nullptr; }

    BatchView* batch() const;
    LogView* log() const;
    wxNotebook* notebook() const;
    wxWindow* child(int id) const;

    // The log's whole text.
    wxString logText() const;
    // The Name column, row by row (the batch's order).
    std::vector<wxString> names() const;
    // The input paths of the jobs, row by row.
    std::vector<wxString> paths() const;
    // Selects exactly these rows.
    void select(const std::vector<int>& rows) const;
    // Runs the update-UI handlers of every menu item, tool and control now.
    void updateUI() const;
    // Whether the menu item or tool `id` is enabled after updateUI().
    bool menuEnabled(int id) const;
    bool toolEnabled(int id) const;

private:
    wxWeakRef<frame> m_frame;
};

// What a message box showed.
struct MessageSeen {
    wxString message;
    wxString caption;
    long style = 0;
    // The picture the box draws itself beside the text (none for the
    // toolkit's native box, which on GTK 3 draws no icon).
    wxImage icon;
    bool warning() const { return (style & wxICON_WARNING) != 0; }
    bool information() const { return (style & wxICON_INFORMATION) != 0; }
};

// While alive, every modal dialog is answered at once instead of being
// shown: a message box with `answer` (wxID_OK, wxID_YES, wxID_NO), any other
// dialog with wxID_CANCEL. Records what each showed; nothing ever waits for
// a person.
class DialogRecorder : public wxModalDialogHook {
public:
    explicit DialogRecorder(int answer = wxID_OK);
    ~DialogRecorder() override;

    int answer;
    // When set, each message box is shown and saved as this screenshot
    // (saveScreenshot) before it is answered.
    wxString screenshot;
    std::vector<MessageSeen> messages;
    std::vector<wxString> others; // titles of the other dialogs (a file dialog: its message)

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// Runs the event loop until the session's thread has ended and its last
// events (the summary box among them) have been handled.
bool waitForSessionEnd(int timeoutMs = 120000);

// An array of strings (wxArrayString takes no list of its own).
wxArrayString strings(std::initializer_list<wxString> items);

// Lines of `text` that contain `part`.
int countLines(const wxString& text, const wxString& part);

// What the program sets up before its window, for a whole test program: the
// importers (QuickTime first), the settings in a folder of their own and,
// when asked, the user's language as the program starts it.
class ProgramEnvironment : public testing::Environment {
public:
    explicit ProgramEnvironment(bool translations = false);
    ~ProgramEnvironment() override;
    void SetUp() override;
    void TearDown() override;

private:
    bool m_translations;
    std::unique_ptr<TempConfig> m_config;
};
