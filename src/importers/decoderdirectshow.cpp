/*
 * Decodes a movie through two SampleGrabber2 objects that call back into the decoder with the
 * buffers they receive. open has to succeed first: it settles whether there is sound, reads the
 * picture's size and row order from the connected format and allocates the one frame buffer that
 * the video callback refills. decodeAudio and decodeVideo then drive a grabber each, and the
 * callbacks hand the samples to m_listener with times in 100 ns units.
 */
#include "importers/decoderdirectshow.h"

#include <cstring>

#include <wx/translation.h>

#include "core/jobcheck.h"
#include "importers/rgbrows.h"

DecoderDirectShow::DecoderDirectShow(SessionEventHandler& eventHandler) : Decoder(eventHandler)
{
    // Both grabbers keep this object as their delegate, so the destructor closes them before it
    // frees anything a callback uses.
    m_audioGrabber = std::make_shared<SampleGrabber2>(this, m_eventHandler);
    m_videoGrabber = std::make_shared<SampleGrabber2>(this, m_eventHandler);
}

DecoderDirectShow::~DecoderDirectShow()
{
    close();
    m_audioGrabber.reset();
    m_videoGrabber.reset();
    m_frameBuffer.reset();
}

// The size and the frame buffer stay as they are, so pictureSize still answers after a close.
void DecoderDirectShow::close()
{
    if (m_audioGrabber)
        m_audioGrabber->close();
    if (m_videoGrabber)
        m_videoGrabber->close();
}

int DecoderDirectShow::open(const wxString& path, int channels, int sampleRate)
{
    // No audio graph for a movie recorded without sound: it would only fail
    // to connect. Sound that is there but can't be read is warned about.
    m_hasAudio = m_audioExpected;
    // Failing to connect the sound is not fatal: the movie goes on as pictures only, and hasAudio
    // then returns false.
    if (m_hasAudio && m_audioGrabber->openAudio(path, channels, sampleRate) != 0) {
        postLogWarning(m_eventHandler.get(), _("Couldn't open audio grabber.\n"));
        m_hasAudio = false;
    }
    // Sound that did connect, but with another kind of format block, ends the whole open.
    if (m_hasAudio && m_audioGrabber->connectedType().formattype != FORMAT_WaveFormatEx) {
        postFailure(m_eventHandler.get(), wxTRANSLATE("Unknown stream format type"), DIRECTSHOW_ERR_AUDIO_FORMAT);
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't examine audio stream"),
                           DIRECTSHOW_ERR_EXAMINE_AUDIO);
    }

    // Any RGB24 picture; the format block comes with the connection.
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_RGB24;
    video.formattype = GUID_NULL;
    if (m_videoGrabber->open(path, video, false) != 0) {
        const int code =
            postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't open video grabber"), DIRECTSHOW_ERR_OPEN_VIDEO);
        // The platform doesn't say why; a file gone or unreadable is told.
        const wxString unreadable = unreadableInput(path);
        if (!unreadable.empty())
            postLogError(m_eventHandler.get(), unreadable);
        return code;
    }

    const AM_MEDIA_TYPE& connected = m_videoGrabber->connectedType();
    const BITMAPINFOHEADER* bitmap = nullptr;
    // Both header types hold a BITMAPINFOHEADER, at different offsets, so the format type picks
    // the cast. The length is tested first to keep the cast from reading past the block.
    if (connected.formattype == FORMAT_VideoInfo && connected.cbFormat >= sizeof(VIDEOINFOHEADER) &&
        connected.pbFormat != nullptr)
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat)->bmiHeader;
    else if (connected.formattype == FORMAT_VideoInfo2 && connected.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
             connected.pbFormat != nullptr)
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER2*>(connected.pbFormat)->bmiHeader;
    if (bitmap == nullptr || bitmap->biWidth <= 0 || bitmap->biHeight == 0) {
        postFailure(m_eventHandler.get(), wxTRANSLATE("Unknown stream format type"), DIRECTSHOW_ERR_VIDEO_FORMAT);
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't examine video stream"),
                           DIRECTSHOW_ERR_EXAMINE_VIDEO);
    }
    m_width = bitmap->biWidth;
    // A negative height is a picture stored top row first.
    m_topDown = bitmap->biHeight < 0;
    // For example, biHeight -480 gives m_topDown true and m_height 480.
    m_height = m_topDown ? -bitmap->biHeight : bitmap->biHeight;

    m_frameBuffer.reset(new uint8_t[static_cast<size_t>(m_width) * m_height * 3]);
    return 0;
}

bool DecoderDirectShow::pictureSize(int* width, int* height) const
{
    // Until an open has read a size both are 0, and the caller's variables are left untouched.
    if (m_width <= 0 || m_height <= 0)
        return false;
    *width = m_width;
    *height = m_height;
    return true;
}

// The track number is ignored: the sound is whatever the audio graph connected in open.
int DecoderDirectShow::decodeAudio(int, const std::atomic<bool>* quit)
{
    if (m_audioGrabber->decode(quit) != 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't grab audio samples"), DIRECTSHOW_ERR_GRAB_AUDIO);
    return 0;
}

int DecoderDirectShow::decodeVideo(const std::atomic<bool>* quit)
{
    if (m_videoGrabber->decode(quit) != 0)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't grab video samples"), DIRECTSHOW_ERR_GRAB_VIDEO);
    return 0;
}

void DecoderDirectShow::SampleGrabberDelegate_onAudioSample(const uint8_t* buffer, int length, double sampleTime)
{
    if (length <= 0 || buffer == nullptr)
        return;
    AudioFrame frame;
    frame.time = secondsTo100ns(sampleTime);
    frame.size = length;
    // The frame owns a copy, so a listener may keep it after the grabber's buffer is gone.
    frame.data.reset(new uint8_t[length]);
    std::memcpy(frame.data.get(), buffer, static_cast<size_t>(length));
    if (m_listener != nullptr)
        m_listener->DecoderListener_onAudioFrameReady(frame);
}

void DecoderDirectShow::SampleGrabberDelegate_onVideoSample(const uint8_t* buffer, double sampleTime)
{
    if (!m_frameBuffer)
        return;
    // Source rows are padded to a multiple of 4 bytes, the output rows are not: 5 pixels take 15
    // bytes, so the source stride is (15 + 3) & ~3 = 16 and the output stride 15.
    const size_t sourceStride = (static_cast<size_t>(m_width) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t stride = static_cast<size_t>(m_width) * 3;
    uint8_t* out = m_frameBuffer.get();
    for (int i = 0; i < m_height; ++i) {
        // Output rows run top first. With 4 rows stored bottom first, output row 0 reads source
        // row 3.
        const int sourceRow = m_topDown ? i : m_height - 1 - i;
        const uint8_t* in = buffer + sourceStride * static_cast<size_t>(sourceRow);
        bgrRowToRgb(in, out + stride * static_cast<size_t>(i), m_width);
    }
    // The listener gets a pointer into m_frameBuffer, which the next sample overwrites, so it has
    // to use or copy the picture before it returns.
    if (m_listener != nullptr)
        m_listener->DecoderListener_onVideoFrameReady(out, m_width, m_height, static_cast<int>(stride),
                                                      secondsTo100ns(sampleTime));
}
