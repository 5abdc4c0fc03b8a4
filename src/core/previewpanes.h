// The two preview panes of a session as the encoding stages see them: the
// switches that say whether the original and the compressed picture are
// wanted, and the panes that receive a copy of them. The main window's
// controller sets the switches and registers its frame views here; without a
// GUI the panes stay unset and only the switches matter.
#pragma once

#include <atomic>
#include <cstdint>

// A pane that keeps its own copy of the last picture handed to it. Called on
// the encoding thread; the pane guards its copy against its painter.
class FramePane {
public:
    virtual ~FramePane() = default;
    // 24-bit RGB, red first; stride is the signed byte distance between rows.
    virtual void updateFrameData(const uint8_t* pixels, int width, int height, int stride) = 0;
};

struct PreviewPanes {
    std::atomic<bool> m_showOriginalFrame{true};
    std::atomic<bool> m_showCompressedFrame{true};
    std::atomic<FramePane*> m_frameView1{nullptr}; // the original picture
    std::atomic<FramePane*> m_frameView2{nullptr}; // the compressed picture
};

// The process-wide preview state.
PreviewPanes& previewPanes();
