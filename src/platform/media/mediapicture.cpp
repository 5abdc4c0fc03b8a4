/*
 * Owns one AVFrame shell at a time: clear drops only the buffer reference, so the shell can be
 * filled again, and swap trades the shells by pointer without touching any pixels.
 */
#include "platform/media/mediapicture.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

MediaPicture::MediaPicture() : m_frame(av_frame_alloc()) {}

MediaPicture::~MediaPicture()
{
    av_frame_free(&m_frame);
}

int MediaPicture::width() const
{
    return m_valid ? m_frame->width : 0;
}

int MediaPicture::height() const
{
    return m_valid ? m_frame->height : 0;
}

void MediaPicture::clear()
{
    if (m_frame != nullptr)
        av_frame_unref(m_frame);
    m_valid = false;
    m_pts = 0;
    m_seconds = 0.0;
}

void MediaPicture::swap(MediaPicture& other)
{
    std::swap(m_frame, other.m_frame);
    std::swap(m_pts, other.m_pts);
    std::swap(m_seconds, other.m_seconds);
    std::swap(m_valid, other.m_valid);
}
