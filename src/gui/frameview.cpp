#include "gui/frameview.h"

#include <cstring>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "gui/shrinkpicture.h"

wxIMPLEMENT_DYNAMIC_CLASS(FrameView, wxWindow);

wxBEGIN_EVENT_TABLE(FrameView, wxWindow) EVT_ERASE_BACKGROUND(FrameView::OnEraseBackground)
    EVT_PAINT(FrameView::OnPaint) EVT_SIZE(FrameView::OnSize) wxEND_EVENT_TABLE()

        FrameView::FrameView() = default;

FrameView::FrameView(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& name)
{
    Create(parent, id, size, name);
}

bool FrameView::Create(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& name)
{
    // The paint handler covers every pixel; nothing erases the background.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, wxDefaultPosition, size, wxBORDER_SUNKEN, name))
        return false;
    // Nothing to do with the keyboard: Tab passes it by.
    DisableFocusFromKeyboard();
    makeBuffer();
    return true;
}

void FrameView::makeBuffer()
{
    // A client area of no pixels (a collapsed pane) gets no buffer; the
    // next size event with pixels makes one.
    const wxSize size = GetClientSize();
    m_paneWidth = size.GetWidth();
    m_paneHeight = size.GetHeight();
    if (size.GetWidth() > 0 && size.GetHeight() > 0)
        m_buffer.Create(size);
    else
        m_buffer = wxBitmap();
}

void FrameView::updateFrameData(const uint8_t* pixels, int width, int height, int stride)
{
    wxCHECK_RET(pixels != nullptr, "pixels != nullptr");
    // Keep the picture at the size it will be shown at when that is smaller;
    // a smaller picture is kept whole and scaled up when painted.
    int keepWidth = width;
    int keepHeight = height;
    const int paneWidth = m_paneWidth;
    const int paneHeight = m_paneHeight;
    if (width > 0 && height > 0 && paneWidth > 0 && paneHeight > 0) {
        const wxRect target = fitRect(paneWidth, paneHeight, width, height);
        if (target.width > 0 && target.height > 0 && target.width < width && target.height <= height) {
            keepWidth = target.width;
            keepHeight = target.height;
        }
    }
    const bool shrink = keepWidth != width || keepHeight != height;
    if (shrink) {
        // Shrunk before the lock is taken: the painter waits for a copy of
        // a pane-sized picture at most.
        m_shrunk.resize(size_t(keepWidth) * size_t(keepHeight) * 3);
        shrinkPicture(pixels, width, height, stride, m_shrunk.data(), keepWidth, keepHeight);
        pixels = m_shrunk.data();
        stride = keepWidth * 3;
    }
    std::lock_guard<std::mutex> lock(m_frameLock);
    if (!m_frame.IsOk() || m_frame.GetWidth() != keepWidth || m_frame.GetHeight() != keepHeight) {
        m_frame.Destroy();
        if (keepWidth > 0 && keepHeight > 0)
            m_frame.Create(keepWidth, keepHeight, false);
    }
    wxCHECK_RET(m_frame.IsOk(), "m_frame.IsOk()");
    unsigned char* out = m_frame.GetData();
    const size_t rowBytes = static_cast<size_t>(keepWidth) * 3;
    for (int y = 0; y < keepHeight; ++y)
        std::memcpy(out + y * rowBytes, pixels + static_cast<ptrdiff_t>(y) * stride, rowBytes);
}

void FrameView::clearFrameData()
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_frame.Destroy();
}

wxRect FrameView::fitRect(int W, int H, int w, int h)
{
    // Whole pixels, truncated. Integer arithmetic: a picture that exactly
    // fills the width must not lose its last row to a rounding error.
    const int e = static_cast<int>(static_cast<int64_t>(h) * W / w);
    if (e <= H)
        return wxRect(0, H / 2 - e / 2, W, e);
    const int d = static_cast<int>(static_cast<int64_t>(w) * H / h);
    return wxRect(W / 2 - d / 2, 0, d, H);
}

void FrameView::drawFrame(wxDC& dc)
{
    if (!m_buffer.IsOk())
        return;
    const int W = m_buffer.GetWidth();
    const int H = m_buffer.GetHeight();
    {
        wxMemoryDC buffer(m_buffer);
        // Black everywhere first. A rectangle drawn with a black pen leaves
        // the corner pixels of the last picture on GTK (the outline is
        // antialiased there); clearing to a black background covers all.
        buffer.SetBackground(*wxBLACK_BRUSH);
        buffer.Clear();

        std::lock_guard<std::mutex> lock(m_frameLock);
        if (m_frame.IsOk()) {
            const wxBitmap picture(m_frame);
            const wxRect target = fitRect(W, H, m_frame.GetWidth(), m_frame.GetHeight());
            wxMemoryDC source;
            source.SelectObjectAsSource(picture);
            buffer.StretchBlit(target.x, target.y, target.width, target.height, &source, 0, 0, picture.GetWidth(),
                               picture.GetHeight(), wxCOPY, false);
        }
    }
    dc.DrawBitmap(m_buffer, 0, 0, false);
}

void FrameView::OnEraseBackground(wxEraseEvent& /*event*/) {}

void FrameView::OnPaint(wxPaintEvent& /*event*/)
{
    wxPaintDC dc(this);
    drawFrame(dc);
}

void FrameView::OnSize(wxSizeEvent& event)
{
    makeBuffer();
    event.Skip();
}
