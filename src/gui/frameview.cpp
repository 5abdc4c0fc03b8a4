#include "gui/frameview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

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

namespace {

// Adds a row of bytes to the running sums of its columns. In blocks of 16,
// which the compiler turns into vector instructions.
void addRow(uint32_t* __restrict sums, const uint8_t* __restrict row, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (size_t k = 0; k < 16; ++k)
            sums[i + k] += row[i + k];
    for (; i < count; ++i)
        sums[i] += row[i];
}

// Shrinks a w x h picture to tw x th (each no larger) by averaging the
// source pixels each target pixel covers. Equal sizes copy pixel for pixel.
// Each band of source rows is first summed down its columns, then across
// each target pixel's columns.
void shrinkInto(const uint8_t* pixels, int w, int h, int stride, unsigned char* out, int tw, int th)
{
    std::vector<int> x0(size_t(tw) + 1);
    for (int x = 0; x <= tw; ++x)
        x0[size_t(x)] = static_cast<int>(static_cast<int64_t>(x) * w / tw);
    const size_t rowBytes = size_t(w) * 3;
    std::vector<uint32_t> columns(rowBytes);
    for (int ty = 0; ty < th; ++ty) {
        const int y0 = static_cast<int>(static_cast<int64_t>(ty) * h / th);
        const int y1 = static_cast<int>(static_cast<int64_t>(ty + 1) * h / th);
        std::fill(columns.begin(), columns.end(), 0u);
        for (int y = y0; y < y1; ++y)
            addRow(columns.data(), pixels + static_cast<ptrdiff_t>(y) * stride, rowBytes);
        unsigned char* dst = out + size_t(ty) * size_t(tw) * 3;
        for (int tx = 0; tx < tw; ++tx) {
            // 64 bits: a whole large picture may go into a pixel of a tiny pane.
            uint64_t sum[3] = {0, 0, 0};
            for (int x = x0[size_t(tx)]; x < x0[size_t(tx) + 1]; ++x) {
                sum[0] += columns[size_t(x) * 3];
                sum[1] += columns[size_t(x) * 3 + 1];
                sum[2] += columns[size_t(x) * 3 + 2];
            }
            const uint64_t count = uint64_t(x0[size_t(tx) + 1] - x0[size_t(tx)]) * uint64_t(y1 - y0);
            for (int c = 0; c < 3; ++c)
                dst[tx * 3 + c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
        }
    }
}

} // namespace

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
        shrinkInto(pixels, width, height, stride, m_shrunk.data(), keepWidth, keepHeight);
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
