// Frames per second of importing a movie's video through each importer, the
// listener doing nothing: what the importers cost before any encoding.
//
//   importer_bench MOVIE [REPEATS]
//
// Compare with `ffmpeg -i MOVIE -f null -` (decode only).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    }
    handler->DeletePendingEvents();
    stopQuickTime();
    return 0;
}
