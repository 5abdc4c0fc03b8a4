// Waiting, window grabbing and screenshots for the tests of the desktop
// program (see guitest.h).
#include "guitest.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "testpaths.h"

// Last: Xlib defines names (None, Status, Bool) other headers use.
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

void flushEvents()
{
    // One yield runs GTK's pending events, then queued toolkit events, then
    // an idle pass; a second catches what the first one queued.
    wxYield();
    wxYield();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    wxStopWatch clock;
    while (!done()) {
        if (clock.Time() >= timeoutMs)
            return done();
        // Blocks until an event arrives (or 10 ms pass), then handles it.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->DispatchTimeout(10);
        wxYield();
    }
    return true;
}

wxImage grabWindow(wxWindow* window)
{
    // Read from the X server itself: a wxScreenDC on GTK 3 keeps showing
    // what it grabbed the first time.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return wxImage();
    const wxRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)),
                        DisplayHeight(display, DefaultScreen(display)));
    const wxRect rect = window->GetScreenRect().Intersect(screen);
    wxImage result;
    if (!rect.IsEmpty()) {
        XImage* pixels =
            XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
        if (pixels != nullptr) {
            const auto shiftOf = [](unsigned long mask) {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                return shift;
            };
            const int redShift = shiftOf(pixels->red_mask);
            const int greenShift = shiftOf(pixels->green_mask);
            const int blueShift = shiftOf(pixels->blue_mask);
            result.Create(rect.width, rect.height, false);
            unsigned char* out = result.GetData();
            for (int y = 0; y < rect.height; ++y)
                for (int x = 0; x < rect.width; ++x) {
                    const unsigned long pixel = XGetPixel(pixels, x, y);
                    *out++ = (pixel & pixels->red_mask) >> redShift;
                    *out++ = (pixel & pixels->green_mask) >> greenShift;
                    *out++ = (pixel & pixels->blue_mask) >> blueShift;
                }
            XDestroyImage(pixels);
        }
    }
    XCloseDisplay(display);
    return result;
}

namespace {

bool sameImage(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const size_t bytes = size_t(a.GetWidth()) * a.GetHeight() * 3;
    return std::equal(a.GetData(), a.GetData() + bytes, b.GetData());
}

} // namespace

bool showAndPaint(wxWindow* window)
{
    // Grabbing the screen before GTK has drawn a newly mapped window keeps
    // it from being drawn, so first wait for the window's own paint event
    // (a window already on the screen is asked to paint again).
    bool painted = false;
    auto onPaint = [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    };
    window->Bind(wxEVT_PAINT, onPaint);
    if (window->IsShown())
        window->Refresh();
    else
        window->Show();
    window->Raise();
    const bool gotPaint = waitFor([&painted] { return painted; });
    window->Unbind(wxEVT_PAINT, onPaint);
    if (!gotPaint)
        return false;

    // The children are drawn in the same frame; the window is complete once
    // two grabs a few events apart agree and show more than a blank
    // rectangle.
    // GTK may need another frame or two to put every child on the screen:
    // the window is complete once two grabs more than two frames apart
    // agree.
    wxStopWatch sinceGrab;
    wxImage previous = grabWindow(window);
    return waitFor([&] {
        if (sinceGrab.Time() < 40)
            return false;
        wxImage current = grabWindow(window);
        sinceGrab.Start();
        const bool settled = sameImage(previous, current);
        previous = current;
        return settled;
    });
}

wxString screenshotPath(const wxString& name)
{
    const wxString dir = wxString::FromUTF8(buildDirectory()) + "/screenshots";
    if (!wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        ADD_FAILURE() << "can't make " << dir;
    return dir + "/" + name + ".png";
}

wxString fixture(const wxString& name)
{
    return wxString::FromUTF8(fixturePath(name.utf8_string()));
}

bool toolTipShown()
{
    // GTK shows a tooltip in a top-level window of its own.
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        if (std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkTooltipWindow" && gtk_widget_get_mapped(widget))
            shown = true;
    }
    g_list_free(windows);
    return shown;
}

bool noToolTipOver(wxWindow* window)
{
    // Off the window, so nothing in it asks for a tooltip; GTK hides the one
    // showing when the pointer leaves its widget.
    const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
    const wxPoint corner(screen.GetRight(), screen.GetBottom());
    if (window->GetScreenRect().Contains(corner))
        return false;
    wxUIActionSimulator simulator;
    simulator.MouseMove(corner);
    return waitFor([] { return !toolTipShown(); });
}

wxString saveScreenshot(wxWindow* window, const wxString& name)
{
    if (!noToolTipOver(window)) {
        ADD_FAILURE() << "a tooltip shows over screenshot " << name;
        return wxString();
    }
    if (!showAndPaint(window)) {
        ADD_FAILURE() << "window for screenshot " << name << " was never painted";
        return wxString();
    }
    const wxString path = screenshotPath(name);
    const wxImage image = grabWindow(window);
    if (!image.IsOk() || !image.SaveFile(path, wxBITMAP_TYPE_PNG)) {
        ADD_FAILURE() << "can't save screenshot " << path;
        return wxString();
    }
    return path;
}

int runModal(wxDialog* dialog, const std::function<void()>& whileOpen, int timeoutMs)
{
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
        if (dialog->IsModal()) {
            ADD_FAILURE() << "dialog \"" << dialog->GetTitle() << "\" still open; ended by the watchdog";
            dialog->EndModal(wxID_ABORT);
        }
    });
    bool ran = false;
    dialog->CallAfter([&] {
        ran = true;
        EXPECT_TRUE(dialog->IsModal());
        EXPECT_TRUE(showAndPaint(dialog)) << "dialog never painted";
        whileOpen();
    });
    watchdog.StartOnce(timeoutMs);
    const int result = dialog->ShowModal();
    watchdog.Stop();
    EXPECT_TRUE(ran) << "the dialog's modal loop never ran";
    return result;
}

void clickOn(wxWindow* window)
{
    // On a busy machine the X server may not have moved the pointer, or the
    // window may not have reached its final place, when the click goes out:
    // wait until the pointer really is at the window's middle before clicking.
    wxUIActionSimulator simulator;
    wxPoint target;
    const bool over = waitFor([&] {
        const wxRect rect = window->GetScreenRect();
        target = wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
        if (wxGetMousePosition() == target)
            return true;
        simulator.MouseMove(target);
        return false;
    });
    EXPECT_TRUE(over) << "the pointer never reached " << window->GetName() << " at " << target.x << "," << target.y;
    flushEvents();
    simulator.MouseClick();
}
