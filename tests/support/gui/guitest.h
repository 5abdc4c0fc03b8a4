// Support for tests of the desktop program's windows, run in a real X server.
//
// Use: link the test program with kiln_testsupport_gui, declare it with
// OWN_MAIN and X_DISPLAY, for example
//
//     kiln_add_test(gui_thing_tests OWN_MAIN X_DISPLAY
//         SOURCES thing_test.cpp
//         LIBS kiln_gui kiln_testsupport_gui)
//
// The test command runs the whole suite in one X server and ctest runs tests
// in parallel: X_DISPLAY gives the test the lock on the display, so that no
// other program's windows cover its windows or take its clicks.
//
// The library's main() starts a real wxApp (GTK), shows one parent frame
// (testFrame()) and runs every GoogleTest test from inside the main loop, so
// modal dialogs, wxYield, CallAfter, timers and wxUIActionSimulator all work
// as in the program. A toolkit assertion (wxASSERT, wxCHECK, a failed
// wxTEST_DIALOG expectation) fails the running test, unless an
// ExpectedAsserts object (expectedasserts.h) is alive to collect it. Logging goes to stderr, so
// no log message box ever waits for a person.
//
// Waiting: never sleep; wait for a condition with waitFor(), or let queued
// events run with flushEvents().
//
// Modal dialogs: runModal(dialog, whileOpen) shows a dialog modally for real
// and runs `whileOpen` inside its modal loop once it is painted; whileOpen
// ends it (clickOn(the dialog's button), dialog->Close(), ...). A watchdog
// ends a dialog left open with wxID_ABORT and fails the test. Dialogs that
// the code under test opens itself are answered with wxTEST_DIALOG and
// wxExpectModal<T> (wx/testing.h) instead.
//
// Screenshots: saveScreenshot(window, "name") shows the window, waits until
// its pixels are on the screen and stable, and writes what the X screen shows
// in the window's rectangle to $KILN_BUILD_DIR/screenshots/name.png (the
// build tree of the test program when KILN_BUILD_DIR is not set). For a
// modal dialog, call it from inside the modal loop (a CallAfter queued before
// ShowModal, or a wxExpectModal's OnInvoked after showing the dialog).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/string.h>

#include "expectedasserts.h"

class wxDialog;
class wxFrame;
class wxWindow;

// The visible top-level frame every test may use as a parent.
wxFrame* testFrame();

// Runs the event loop until `done` returns true or `timeoutMs` has passed;
// returns the last value of `done`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000);

// Lets every pending GTK and toolkit event (CallAfter, queued events, one
// idle pass) run.
void flushEvents();

// Shows `window` (if hidden), raises it and waits until it is on the screen
// and painted. Returns false if it never got there.
bool showAndPaint(wxWindow* window);

// Shows `dialog` modally and runs `whileOpen` in its modal loop once the
// dialog is on the screen and painted; returns ShowModal's result.
int runModal(wxDialog* dialog, const std::function<void()>& whileOpen, int timeoutMs = 10000);

// A real left click (wxUIActionSimulator) in the middle of `window`.
void clickOn(wxWindow* window);

// What the X screen shows in the window's rectangle (its real pixels, read
// from the X server).
wxImage grabWindow(wxWindow* window);

// Moves the simulated mouse off `window` (to the screen's bottom right
// corner) and waits until no tooltip shows; returns false if one still does.
// A screenshot taken after it shows the window as a reader sees it, without
// a tooltip left over from the last click.
bool noToolTipOver(wxWindow* window);

// Whether a tooltip is on the screen now.
bool toolTipShown();

// Saves grabWindow() of a shown, painted window, with no tooltip over it, as
// a PNG; returns the file's path, or an empty string on failure (the test
// also fails).
wxString saveScreenshot(wxWindow* window, const wxString& name);

// Where the screenshot `name` goes: the build tree's screenshots/name.png
// (the folder made if needed).
wxString screenshotPath(const wxString& name);

// The movie fixture `name` (fixturePath), as the program's strings hold it.
wxString fixture(const wxString& name);
