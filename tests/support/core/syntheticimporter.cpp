/*
 * Computes pictures and tones and hands them to the listener in place of a decoded movie. open()
 * stores the audio format that deliverAudio() later uses, so it comes before decodeAudio(). Both
 * decode calls either fail at once with the configured result or deliver through run(), which
 * returns when delivery has ended. The public counters let a test see how far it got.
 */
#include "syntheticimporter.h"

#include <cmath>
#include <cstring>
#include <vector>

SyntheticImporter::SyntheticImporter(SessionEventHandler& eventHandler, SyntheticMovie movie)
    : Decoder(eventHandler),
      m_movie(std::move(movie))
{
}

int SyntheticImporter::open(const wxString& path, int channels, int sampleRate)
{
    ++openCalls;
    openedPath = path;
    openedChannels = channels;
    openedSampleRate = sampleRate;
    m_channels = channels;
    m_sampleRate = sampleRate;
    if (m_movie.openResult < 0)
        postLogError(m_eventHandler.get(), wxString::Format("Couldn't open movie (%d).\n", m_movie.openResult));
    return m_movie.openResult;
}

bool SyntheticImporter::pictureSize(int* width, int* height) const
{
    // Any earlier open() call is enough, even a failed one. On false the outputs are left
    // untouched.
    if (!m_movie.tellsSize || openCalls == 0)
        return false;
    *width = m_movie.width;
    *height = m_movie.height;
    return true;
}

void SyntheticImporter::pixel(int n, int x, int y, uint8_t rgb[3])
{
    // The casts wrap modulo 256: red at x = 0 is 253 in frame 11 and 20 in frame 12 (276 - 256).
    rgb[0] = static_cast<uint8_t>(n * 23 + x * 2);
    rgb[1] = static_cast<uint8_t>(n * 11 + y * 3);
    rgb[2] = static_cast<uint8_t>(200 - n * 7);
}

int SyntheticImporter::run(const std::function<void()>& body)
{
    if (m_movie.ownThread) {
        std::thread streaming(body);
        // Joined before returning, so `body` and the quit flag outlive the thread, and the caller
        // can read the counters without a lock.
        streaming.join();
    } else {
        body();
    }
    return 0;
}

void SyntheticImporter::deliverAudio(const std::atomic<bool>* quit)
{
    const double seconds = m_movie.audioSeconds >= 0 ? m_movie.audioSeconds : m_movie.frames / m_movie.fps;
    // With the defaults, 10 frames at 25 fps last 0.4 s, which is 19200 sample frames at 48000 Hz.
    const int total = static_cast<int>(seconds * m_sampleRate);
    const int frameBytes = m_channels * 2;
    for (int start = 0, index = 0; start < total; start += m_movie.audioBufferFrames, ++index) {
        // The last buffer may be short: 19200 makes 18 buffers of 1024 and one of 768.
        const int frames = std::min(m_movie.audioBufferFrames, total - start);
        AudioFrame frame;
        frame.time = secondsTo100ns(static_cast<double>(start) / m_sampleRate);
        frame.size = frames * frameBytes;
        frame.data.reset(new uint8_t[frame.size]);
        auto* samples = reinterpret_cast<int16_t*>(frame.data.get());
        for (int i = 0; i < frames; ++i) {
            // Time counts from the start of the movie, not of the buffer, so the sine runs on
            // without a jump between buffers. Channel 0 sounds at 440 Hz, channel 1 at 660 Hz.
            const double t = static_cast<double>(start + i) / m_sampleRate;
            for (int c = 0; c < m_channels; ++c)
                samples[i * m_channels + c] =
                    static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * (440.0 + 220.0 * c) * t));
        }
        if (m_listener != nullptr)
            m_listener->DecoderListener_onAudioFrameReady(frame);
        ++audioFramesDelivered;
        // The hook runs before the quit test, so a flag raised in it ends delivery right after
        // this buffer.
        if (m_movie.afterDelivery)
            m_movie.afterDelivery('a', index);
        if (quitRequested(quit))
            return;
    }
}

void SyntheticImporter::deliverVideo(const std::atomic<bool>* quit)
{
    const int stride = m_movie.width * 3;
    // One buffer serves all the pictures; a listener that wants to keep one must copy it during
    // the call.
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * m_movie.height);
    for (int n = 0; n < m_movie.frames; ++n) {
        for (int y = 0; y < m_movie.height; ++y)
            for (int x = 0; x < m_movie.width; ++x)
                pixel(n, x, y, &picture[static_cast<size_t>(y) * stride + x * 3]);
        if (m_listener != nullptr)
            m_listener->DecoderListener_onVideoFrameReady(picture.data(), m_movie.width, m_movie.height, stride,
                                                          secondsTo100ns(n / m_movie.fps));
        ++videoFramesDelivered;
        if (m_movie.afterDelivery)
            m_movie.afterDelivery('v', n);
        if (quitRequested(quit))
            return;
    }
}

int SyntheticImporter::decodeAudio(int, const std::atomic<bool>* quit)
{
    if (m_movie.decodeAudioResult < 0) {
        postLogError(m_eventHandler.get(),
                     wxString::Format("Couldn't grab audio samples (%d).\n", m_movie.decodeAudioResult));
        return m_movie.decodeAudioResult;
    }
    return run([this, quit] { deliverAudio(quit); });
}

int SyntheticImporter::decodeVideo(const std::atomic<bool>* quit)
{
    if (m_movie.decodeVideoResult < 0) {
        postLogError(m_eventHandler.get(),
                     wxString::Format("Couldn't grab video samples (%d).\n", m_movie.decodeVideoResult));
        return m_movie.decodeVideoResult;
    }
    return run([this, quit] { deliverVideo(quit); });
}
