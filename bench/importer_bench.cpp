// Frames per second of importing a movie's video through each importer, the
// listener doing nothing: what the importers cost before any encoding; and
// the audio pass (the movie read a second time for its sound, decoded and
// resampled to 48 kHz stereo): its wall and CPU seconds.
//
//   importer_bench MOVIE [REPEATS]
//
// Compare with `ffmpeg -i MOVIE -f null -` (decode only).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <wx/init.h>

extern "C" {
#include <libavutil/log.h>
}

#include "importers/decoderdirectshow.h"
#include "importers/decoderquicktime.h"
#include "importers/importerregistry.h"

namespace {

struct CountingListener : DecoderListener {
    void DecoderListener_onAudioFrameReady(AudioFrame&) override {}
    void DecoderListener_onVideoFrameReady(const uint8_t*, int, int, int, int64_t) override { ++frames; }
    long frames = 0;
};

double importFramesPerSecond(Decoder& importer, const wxString& path, long* frames)
{
    CountingListener listener;
    importer.m_listener = &listener;
    if (importer.open(path, 2, 48000) != 0)
        return 0;
    std::atomic<bool> quit{false};
    const auto start = std::chrono::steady_clock::now();
    importer.decodeVideo(&quit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *frames = listener.frames;
    return listener.frames / seconds;
}

// Seconds of wall and CPU time (every thread of the process) of one audio pass.
void timeAudioPass(Decoder& importer, const wxString& path, double* wall, double* cpu)
{
    CountingListener listener;
    importer.m_listener = &listener;
    *wall = *cpu = 0;
    if (importer.open(path, 2, 48000) != 0 || !importer.hasAudio())
        return;
    std::atomic<bool> quit{false};
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    importer.decodeAudio(0, &quit);
    *cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: importer_bench MOVIE [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    wxInitializer initializer;
    av_log_set_level(AV_LOG_QUIET);
    startQuickTime();
    SessionEventHandler handler = std::make_shared<wxEvtHandler>();
    const wxString path = wxString::FromUTF8(argv[1]);
    for (int i = 0; i < repeats; ++i) {
        long frames = 0;
        {
            DecoderDirectShow importer(handler);
            const double fps = importFramesPerSecond(importer, path, &frames);
            std::printf("DirectShow importer: %ld frames, %7.1f frames/s\n", frames, fps);
        }
        {
            DecoderQuickTime importer(handler);
            const double fps = importFramesPerSecond(importer, path, &frames);
            std::printf("QuickTime importer:  %ld frames, %7.1f frames/s\n", frames, fps);
        }
        double wall = 0, cpu = 0;
        {
            DecoderDirectShow importer(handler);
            timeAudioPass(importer, path, &wall, &cpu);
            std::printf("DirectShow audio pass: %6.3f s wall, %6.3f s CPU\n", wall, cpu);
        }
        {
            DecoderQuickTime importer(handler);
            timeAudioPass(importer, path, &wall, &cpu);
            std::printf("QuickTime audio pass:  %6.3f s wall, %6.3f s CPU\n", wall, cpu);
        }
    }
    handler->DeletePendingEvents();
    stopQuickTime();
    return 0;
}
