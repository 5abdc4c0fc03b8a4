// Where a session shows the pictures it encodes: the two panes of the main
// window (the picture as encoded and its compressed copy decoded) and the
// window's two switches for them. The window fills them in its session
// payload; a session without panes (the command-line encoder, the
// benchmarks) makes no preview picture at all.
#pragma once

#include <atomic>
#include <cstdint>

// A pane that keeps its own copy of the last picture handed to it. Called on
// a thread of the encoder's (the one that makes the previews); the pane guards
// its copy against its painter.
class FramePane {
public:
    virtual ~FramePane() = default;
    // 24-bit RGB, red first; stride is the signed byte distance between rows.
    virtual void updateFrameData(const uint8_t* pixels, int width, int height, int stride) = 0;
};

struct PreviewPanes {
    // Set before the session's thread starts; they outlive the session.
    FramePane* originalPane = nullptr;   // the picture as encoded
    FramePane* compressedPane = nullptr; // the compressed picture decoded
    // The window's check boxes, written at any time: read once for each
    // frame, a change shows from the next frame on.
    std::atomic<bool> showOriginalFrame{true};
    std::atomic<bool> showCompressedFrame{true};
};
