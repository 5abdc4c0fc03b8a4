#include "gui/frameview.h"

#include <cstring>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

wxIMPLEMENT_DYNAMIC_CLASS(FrameView, wxWindow);

wxBEGIN_EVENT_TABLE(FrameView, wxWindow)
    EVT_ERASE_BACKGROUND(FrameView::OnEraseBackground)
    EVT_PAINT(FrameView::OnPaint)
    EVT_SIZE(FrameView::OnSize)
wxEND_EVENT_TABLE()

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
    makeBuffer();
    return true;
}

void FrameView::makeBuffer()
{
    // A client area of no pixels (a collapsed pane) gets no buffer; the
    // next size event with pixels makes one.
    const wxSize size = GetClientSize();
    if (size.GetWidth() > 0 && size.GetHeight() > 0)
        m_buffer.Create(size);
    else
        m_buffer = wxBitmap();
}

void FrameView::updateFrameData(const uint8_t* pixels, int width, int height, int stride)
{
    wxCHECK_RET(pixels != nullptr, "pixels != nullptr");
    std::lock_guard<std::mutex> lock(m_frameLock);
    if (!m_frame.IsOk() || m_frame.GetWidth() != width || m_frame.GetHeight() != height) {
        m_frame.Destroy();
        if (width > 0 && height > 0)
            m_frame.Create(width, height, false);
    }
    wxCHECK_RET(m_frame.IsOk(), "m_frame.IsOk()");
    unsigned char* out = m_frame.GetData();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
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
            buffer.StretchBlit(target.x, target.y, target.width, target.height, &source, 0, 0,
                picture.GetWidth(), picture.GetHeight(), wxCOPY, false);
        }
    }
    dc.DrawBitmap(m_buffer, 0, 0, false);
}

void FrameView::OnEraseBackground(wxEraseEvent& /*event*/)
{
}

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
