// A test importer that makes its movie up: RGB pictures whose colours follow
// the frame number, and a sine tone as 16-bit PCM, at the sizes and rates a
// test asks for. It keeps the importer contract (listener calls, times in
// 100-ns units, quit flag tested after each delivery) and can deliver from a
// thread of its own, as the DirectShow importer does.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "core/decoder.h"

struct SyntheticMovie {
    int width = 64;
    int height = 48;
    int frames = 10;
    double fps = 25.0;
    bool audio = true;
    double audioSeconds = -1.0;   // negative: as long as the video
    int audioBufferFrames = 1024; // sample frames per delivered buffer
    bool ownThread = false;       // deliver from a streaming thread
    int openResult = 0;           // a negative value makes open fail
    int decodeAudioResult = 0;
    int decodeVideoResult = 0;
    bool tellsSize = false;       // answers pictureSize after open, as real importers do
    // Called after each delivery with the phase ('a' or 'v') and its index:
    // lets a test act (for example raise the quit flag) at a chosen point.
    std::function<void(char phase, int index)> afterDelivery;
};

class SyntheticImporter : public Decoder {
public:
    SyntheticImporter(SessionEventHandler& eventHandler, SyntheticMovie movie);

    int open(const wxString& path, int channels, int sampleRate) override;
    void close() override {}
    int decodeAudio(int track, const std::atomic<bool>* quit) override;
    int decodeVideo(const std::atomic<bool>* quit) override;
    bool hasAudio() override { return m_movie.audio; }
    bool pictureSize(int* width, int* height) const override;

    // The colour of pixel (x, y) of frame n, red first.
    static void pixel(int n, int x, int y, uint8_t rgb[3]);

    int openCalls = 0;
    wxString openedPath;
    int openedChannels = 0;
    int openedSampleRate = 0;
    int audioFramesDelivered = 0; // buffers
    int videoFramesDelivered = 0;

private:
    int run(const std::function<void()>& body);
    void deliverAudio(const std::atomic<bool>* quit);
    void deliverVideo(const std::atomic<bool>* quit);

    SyntheticMovie m_movie;
    int m_channels = 2;
    int m_sampleRate = 48000;
};
