// Waiting, window grabbing and screenshots for the tests of the desktop
// program (see guitest.h).
#include "guitest.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/window.h>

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
    const wxRect rect = window->GetScreenRect();
    if (rect.width <= 0 || rect.height <= 0)
        return wxImage();
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    return bitmap.ConvertToImage();
}

namespace {

bool sameImage(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const size_t bytes = size_t(a.GetWidth()) * a.GetHeight() * 3;
    return std::equal(a.GetData(), a.GetData() + bytes, b.GetData());
}

bool uniform(const wxImage& image)
{
    const unsigned char* data = image.GetData();
    const size_t bytes = size_t(image.GetWidth()) * image.GetHeight() * 3;
    for (size_t i = 3; i < bytes; ++i)
        if (data[i] != data[i % 3])
            return false;
    return true;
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
    flushEvents();
    wxImage previous = grabWindow(window);
    return waitFor([&] {
        flushEvents();
        wxImage current = grabWindow(window);
        const bool settled = sameImage(previous, current) && !uniform(current);
        previous = current;
        return settled;
    });
}

wxString saveScreenshot(wxWindow* window, const wxString& name)
{
    if (!showAndPaint(window)) {
        ADD_FAILURE() << "window for screenshot " << name << " was never painted";
        return wxString();
    }
    // Test programs live in the build tree's tests/ folder.
    wxString base;
    if (!wxGetEnv("KILN_BUILD_DIR", &base))
        base = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath() + "/..";
    const wxString dir = base + "/screenshots";
    if (!wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        ADD_FAILURE() << "can't make " << dir;
        return wxString();
    }
    const wxString path = dir + "/" + name + ".png";
    const wxImage image = grabWindow(window);
    if (!image.IsOk() || !image.SaveFile(path, wxBITMAP_TYPE_PNG)) {
        ADD_FAILURE() << "can't save screenshot " << path;
        return wxString();
    }
    return path;
}
