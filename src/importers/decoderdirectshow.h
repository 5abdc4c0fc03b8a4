// The DirectShow importer: two filter graphs on the same file, one whose
// grabber takes 16-bit PCM audio, one whose grabber takes RGB24 video; each
// runs to its end on the graph's streaming thread, and every buffer is
// passed on to the listener (audio unchanged, video turned into top-down
// RGB rows).
#pragma once

#include <memory>

#include "core/decoder.h"
#include "importers/samplegrabber.h"

enum : int {
    DIRECTSHOW_ERR_EXAMINE_AUDIO = -12000,
    DIRECTSHOW_ERR_OPEN_VIDEO = -12001,
    DIRECTSHOW_ERR_EXAMINE_VIDEO = -12002,
    DIRECTSHOW_ERR_GRAB_AUDIO = -12003,
    DIRECTSHOW_ERR_GRAB_VIDEO = -12004,
    DIRECTSHOW_ERR_AUDIO_FORMAT = -12005,
    DIRECTSHOW_ERR_VIDEO_FORMAT = -12006,
};

class DecoderDirectShow : public Decoder, public SampleGrabberDelegate {
public:
    explicit DecoderDirectShow(SessionEventHandler& eventHandler);
    ~DecoderDirectShow() override;

    int open(const wxString& path, int channels, int sampleRate) override;
    void close() override;
    int decodeAudio(int track, const std::atomic<bool>* quit) override;
    int decodeVideo(const std::atomic<bool>* quit) override;
    bool hasAudio() override { return m_hasAudio; }
    bool pictureSize(int* width, int* height) const override;

    void SampleGrabberDelegate_onAudioSample(const uint8_t* buffer, int length, double sampleTime) override;
    void SampleGrabberDelegate_onVideoSample(const uint8_t* buffer, double sampleTime) override;

private:
    bool m_hasAudio = false;
    int m_width = 0;
    int m_height = 0;
    bool m_topDown = false; // the connected picture's rows run top first
    std::shared_ptr<uint8_t[]> m_frameBuffer;
    std::shared_ptr<SampleGrabber2> m_audioGrabber;
    std::shared_ptr<SampleGrabber2> m_videoGrabber;
};
