// A preview pane showing one video frame, scaled to fit while keeping its
// aspect ratio, on black. The encoding thread hands frames in through
// updateFrameData (the core's FramePane); painting runs on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

#include "core/previewpanes.h"

class wxDC;

class FrameView : public wxWindow, public FramePane {
    wxDECLARE_DYNAMIC_CLASS(FrameView);
    wxDECLARE_EVENT_TABLE();

public:
    FrameView();
    FrameView(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& name);
    bool Create(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& name);

    // Copies one frame of 24-bit RGB (red first): `height` rows of `width`
    // pixels, rows `stride` bytes apart. Any thread; does not repaint. A
    // picture larger than its place in the pane is shrunk here, on the
    // caller's thread, so painting a large movie costs the window no more
    // than painting a pane-sized picture.
    void updateFrameData(const uint8_t* pixels, int width, int height, int stride) override;
    // Forgets the frame: the view paints black only. Does not repaint.
    void clearFrameData();

    // Where a picture of width w and height h goes in an area of W x H:
    // across the whole width when it fits the height, else across the whole
    // height, centred; the rest stays black.
    static wxRect fitRect(int W, int H, int w, int h);

    // Composes the view in its buffer (black, then the frame fitted) and
    // draws the buffer at 0, 0 of `dc`. The paint handler's work.
    void drawFrame(wxDC& dc);

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void makeBuffer();

    // The client size, for the encoding thread to know how large a picture
    // it has to keep.
    std::atomic<int> m_paneWidth{0};
    std::atomic<int> m_paneHeight{0};

    std::vector<unsigned char> m_shrunk; // the encoding thread's scratch for a shrunk picture
    wxImage m_frame;                     // the last frame; invalid until one arrives and after clearing
    wxBitmap m_buffer;                   // the client area, composed before it reaches the screen
    std::mutex m_frameLock;              // guards m_frame against the encoding thread
};
