// Decoding speed of the platform stand-ins on one movie, in frames per
// second of wall-clock time:
//   media source   pictures decoded, not converted (the floor under both)
//   DirectShow     a grabber graph without clock, RGB24 bottom-up, a
//                  callback that does nothing
//   QuickTime      stepping frame by frame and drawing each into a 32-bit
//                  ARGB offscreen picture the size of the movie box
//
//   platform_decode_bench MOVIE [REPEATS]
//
// Compare with `ffmpeg -i MOVIE -f null -` (decode only) and
// `ffmpeg -i MOVIE -pix_fmt bgr24 -f null -` (decode and convert).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/directshow/dshow.h"
#include "platform/media/mediasource.h"
#include "platform/quicktime/quicktime.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, int frames, double seconds)
{
    // A frame count of -1 means that the measurement failed. The test on seconds avoids dividing
    // by zero.
    std::printf("%-14s %5d frames  %7.3f s  %7.1f fps\n", what, frames, seconds, seconds > 0 ? frames / seconds : 0.0);
}

// Returns the number of pictures read, or -1 if the movie does not open. It keeps no time itself:
// main() starts the clock before the call, so opening the movie is included here, unlike in the
// two functions below.
int mediaSourceFrames(const std::string& path)
{
    MediaSource source;
    if (source.open(path, MediaKind::Video) != kMediaOk)
        return -1;
    MediaPicture picture;
    int frames = 0;
    // Any status other than kMediaOk ends the count, be it the end of the movie or an error.
    while (source.readPicture(picture) == kMediaOk)
        ++frames;
    return frames;
}

// Lives on the stack of directShowFrames(), so AddRef() and Release() return fixed numbers and
// never delete it. It must therefore outlive the running graph.
class CountingCallback : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double, BYTE*, long) override
    {
        frames.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    // Atomic, so that the callback may run on a different thread from the one that reads the
    // total.
    std::atomic<int> frames{0};
};

// Returns the first pin with the wanted direction, or null if there is none. The reference
// obtained from Next() passes to the caller, who must release it; pins of the other direction are
// released on the way.
IPin* firstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        if (direction == wanted)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}

// Decodes UTF-8 into wide characters, one per code point, for the file name that Load() takes.
std::wstring widen(const std::string& utf8)
{
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        // The lead byte tells how many bytes follow, and the mask strips its length bits. For C3
        // A9, extra is 1, C3 & 1F gives 3, and (3 << 6) | 29 gives E9 (all hexadecimal).
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t value = extra == 0 ? c : c & (0x3F >> extra);
        // The bound on i + k stops a sequence cut off at the end of the string from reading past
        // it.
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            value = (value << 6) | (utf8[i + k] & 0x3F);
        out += wchar_t(value);
        i += 1 + extra;
    }
    return out;
}

// Builds and runs the video graph; the time covers the run only.
int directShowFrames(const std::string& path, double* seconds)
{
    // Every pointer starts as null, so the clean-up at the end can tell what was obtained,
    // wherever the set-up stopped.
    CountingCallback callback;
    IBaseFilter* renderer = nullptr;
    ISampleGrabber* grabber = nullptr;
    IBaseFilter* grabberBase = nullptr;
    IBaseFilter* source = nullptr;
    IGraphBuilder* graph = nullptr;
    IFileSourceFilter* load = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* event = nullptr;
    IMediaFilter* filter = nullptr;
    IPin* out = nullptr;
    IPin* in = nullptr;
    IPin* grabOut = nullptr;
    int frames = -1;
    AM_MEDIA_TYPE type = AM_MEDIA_TYPE();
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    // Each step runs only if all before it succeeded, and their order matters. The file is loaded
    // before the source is asked for its output pin, and the grabber gets its media type before it
    // is connected, since that type decides which connection it accepts. The null renderer is
    // already in the graph when Render() looks for an end for the grabber's output. Without a sync
    // source samples are not held back to their presentation times. The 1 given to SetCallback()
    // selects BufferCB().
    if (SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&renderer)) &&
        SUCCEEDED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_ISampleGrabber, (void**)&grabber)) &&
        SUCCEEDED(grabber->QueryInterface(IID_IBaseFilter, (void**)&grabberBase)) &&
        SUCCEEDED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&source)) &&
        SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, (void**)&graph)) &&
        SUCCEEDED(graph->AddFilter(renderer, L"Null Renderer")) && SUCCEEDED(graph->AddFilter(source, L"Source")) &&
        SUCCEEDED(graph->AddFilter(grabberBase, L"Grabber")) &&
        SUCCEEDED(source->QueryInterface(IID_IFileSourceFilter, (void**)&load)) &&
        SUCCEEDED(load->Load(widen(path).c_str(), nullptr)) && SUCCEEDED(grabber->SetMediaType(&type)) &&
        (out = firstPin(source, PINDIR_OUTPUT)) != nullptr && (in = firstPin(grabberBase, PINDIR_INPUT)) != nullptr &&
        SUCCEEDED(graph->Connect(out, in)) && (grabOut = firstPin(grabberBase, PINDIR_OUTPUT)) != nullptr &&
        SUCCEEDED(graph->Render(grabOut)) && SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, (void**)&filter)) &&
        SUCCEEDED(filter->SetSyncSource(nullptr)) &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaControl, (void**)&control)) &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, (void**)&event)) &&
        SUCCEEDED(grabber->SetCallback(&callback, 1))) {
        Clock::time_point start = Clock::now();
        long code = 0;
        // The count is taken only when the graph reports EC_COMPLETE; a run that ends in any other
        // way leaves frames at -1.
        if (SUCCEEDED(control->Run()) && SUCCEEDED(event->WaitForCompletion(INFINITE, &code)) && code == EC_COMPLETE)
            frames = callback.frames.load();
        *seconds = secondsSince(start);
        // Streaming has to end before the references are released and the callback goes out of
        // scope.
        control->Stop();
    }
    // The casts give the different interfaces one common type, so a single loop can release them
    // all.
    for (IUnknown* p :
         {static_cast<IUnknown*>(renderer), static_cast<IUnknown*>(grabber), static_cast<IUnknown*>(grabberBase),
          static_cast<IUnknown*>(source), static_cast<IUnknown*>(graph), static_cast<IUnknown*>(load),
          static_cast<IUnknown*>(control), static_cast<IUnknown*>(event), static_cast<IUnknown*>(filter),
          static_cast<IUnknown*>(out), static_cast<IUnknown*>(in), static_cast<IUnknown*>(grabOut)}) {
        if (p != nullptr)
            p->Release();
    }
    return frames;
}

// Opens the movie, then steps and draws every frame; the time covers the
// stepping only.
int quickTimeFrames(const std::string& path, double* seconds)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    Boolean active = 1;
    // The properties hold the addresses of string and active, so both must stay valid until
    // NewMovieFromProperties() returns.
    QTNewMoviePropertyElement properties[2] = {
        {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath, sizeof string, &string, 0},
        {kQTPropertyClass_NewMovieProperty, kQTNewMoviePropertyID_Active, sizeof active, &active, 0},
    };
    Movie movie = nullptr;
    OSStatus err = NewMovieFromProperties(2, properties, 0, nullptr, &movie);
    CFRelease(string);
    if (err != noErr)
        return -1;
    Rect box;
    GetMovieBox(movie, &box);
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, k32ARGBPixelFormat, &box, nullptr, nullptr, 0) != noErr) {
        DisposeMovie(movie);
        return -1;
    }
    // From here on the movie draws into the offscreen world instead of a window.
    SetMovieGWorld(movie, world, nullptr);
    const OSType video = VideoMediaType;
    int frames = 0;
    Clock::time_point start = Clock::now();
    // Starts at time 0 and follows the times QuickTime reports until it gives -1. With frames at
    // 0, 40 and 80, t runs 0, 40, 80, -1 and three frames are counted.
    for (TimeValue t = 0; t != -1;) {
        SetMovieTimeValue(movie, t);
        // UpdateMovie() marks the picture as needing a redraw and MoviesTask() then does the
        // drawing, so each step pays for a full picture.
        UpdateMovie(movie);
        MoviesTask(movie, 0);
        if (GetMoviesError() != noErr)
            break;
        ++frames;
        // Searches forward (rate 1) from t for the next video sample and writes its time back into
        // t, which drives the loop.
        GetMovieNextInterestingTime(movie, nextTimeStep, 1, &video, t, 0, &t, nullptr);
    }
    *seconds = secondsSince(start);
    // The movie is detached from the world before the world is disposed of, so it never refers to
    // a freed drawing target.
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeGWorld(world);
    DisposeMovie(movie);
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MOVIE [REPEATS]\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    std::string path = argv[1];
    // Text that is not a number gives 0, which is raised to one repeat.
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The libraries are started once for all repeats and shut down in reverse order at the end.
    CoInitialize(nullptr);
    InitializeQTML(0);
    EnterMovies();
    for (int i = 0; i < repeats; ++i) {
        Clock::time_point start = Clock::now();
        int frames = mediaSourceFrames(path);
        report("media source", frames, secondsSince(start));
        double seconds = 0;
        frames = directShowFrames(path, &seconds);
        report("DirectShow", frames, seconds);
        frames = quickTimeFrames(path, &seconds);
        report("QuickTime", frames, seconds);
    }
    ExitMovies();
    TerminateQTML();
    CoUninitialize();
    return 0;
}
