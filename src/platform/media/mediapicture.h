// One decoded picture from a MediaSource: a reference to the decoder's frame
// (no copy), its time, and nothing else. Reused from call to call; holding a
// picture keeps one of the decoder's buffers.
#pragma once

#include <cstdint>

struct AVFrame;

class MediaPicture {
public:
    MediaPicture();
    ~MediaPicture();

    MediaPicture(const MediaPicture&) = delete;
    MediaPicture& operator=(const MediaPicture&) = delete;

    bool isValid() const { return m_valid; }
    // Time in ticks of the stream's time base, counted from the source's time
    // origin; never smaller than the previous picture's.
    int64_t pts() const { return m_pts; }
    double seconds() const { return m_seconds; }
    int width() const;
    int height() const;

    // Gives the decoder buffer back.
    void clear();
    void swap(MediaPicture& other);

private:
    friend class MediaSource;

    AVFrame* m_frame;
    int64_t m_pts = 0;
    double m_seconds = 0.0;
    bool m_valid = false;
};
