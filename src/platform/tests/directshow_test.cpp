/*
 * Plays small fixture movies through the DirectShow interfaces and checks what comes out.
 * GrabberGraph wires a file source, a sample grabber and a null renderer into one graph; Recorder
 * is the grabber's callback and keeps times, lengths, frame numbers and sound as buffers arrive on
 * the graph's thread. A test builds the graph, tells the Recorder how to read pictures if it wants
 * video, runs to an event code and then compares the record with the facts of the fixture.
 * Creating objects needs COM initialised on the calling thread, which a global environment does
 * for the test thread. Live object counts taken before and after show that no reference is left
 * over.
 */
#include "platform/directshow/dshow.h"
#include "platform/directshow/standin.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "moviefixtures.h"
#include "platform/directshow/firstpin.h"
#include "quietffmpeg.h"

namespace {

// The variable exists so that the registration runs during static initialisation, before the tests
// start. Googletest owns the environment object and deletes it, so nothing here may.
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietFfmpeg);

// COM is initialised per thread. SetUp runs on the thread that later runs the tests, so this one
// call serves them; a thread started inside a test has to make its own.
class ComThread : public ::testing::Environment {
public:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};
const auto* const com = ::testing::AddGlobalTestEnvironment(new ComThread);

// Decodes UTF-8 into one wchar_t per code point. The lead byte tells how many continuation bytes
// follow, and each of those adds six bits. The input must be well-formed, because continuation
// bytes are taken without a check.
std::wstring wide(const std::string& utf8)
{
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two
        // or three further bytes. For C3 A9, extra is 1, C3 & 1F gives 3, and (3 << 6) | 29 gives
        // E9.
        uint32_t value = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            value = (value << 6) | (utf8[i + k] & 0x3F);
        out += wchar_t(value);
        i += 1 + extra;
    }
    return out;
}

// Takes the pointer by reference and clears it, so releasing twice, or releasing a pointer that
// was never filled, does nothing.
template <typename T>
void release(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

// What a grabber callback saw. Not reference counted (AddRef answers 2,
// Release 1), as the importer's is.
class Recorder : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        // No reference is added on success, because the object does not count them.
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Constant answers mean that Release never deletes: the test owns the Recorder on its stack.
    // It must outlive the graph that calls it, which is why tests declare it before the
    // GrabberGraph; locals are destroyed in reverse order.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Used in callback mode 0. It notes the sample's own start and end and then passes the data
    // through BufferCB, so entry i of sampleTimes and entry i of times belong to the same sample.
    HRESULT SampleCB(double time, IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        REFERENCE_TIME start = 0, end = 0;
        sample->GetTime(&start, &end);
        sampleTimes.push_back(start);
        sampleEnds.push_back(end);
        return BufferCB(time, data, sample->GetActualDataLength());
    }
    // Used in callback mode 1, and by SampleCB. The buffer is examined or copied within the call
    // and its pointer is not kept. Width decides how it is read: above zero it is a picture,
    // otherwise 16-bit sound.
    HRESULT BufferCB(double time, BYTE* buffer, long length) override
    {
        // Held until the function returns, so also through Notify and the delay below; a thread
        // that wants the record waits that long.
        std::lock_guard<std::mutex> lock(m_lock);
        times.push_back(time);
        lengths.push_back(length);
        threads.push_back(std::this_thread::get_id());
        if (width > 0) {
            // RGB24 has three bytes per pixel, stored as blue, green, red, so red is at offset 2
            // and blue at 0. The last value is true when the bottom row comes first.
            PictureView view{buffer, width, height, rowBytes, 3, 2, 1, 0, !topDown};
            numbers.push_back(frameNumberOf(view));
            std::string why;
            if (!barsAreRight(view, &why))
                badBars.push_back(why);
        } else {
            // Length is in bytes and a sample takes two, so length / 2 samples are appended, with
            // the channels still interleaved.
            const auto* samples = reinterpret_cast<const int16_t*>(buffer);
            audio.insert(audio.end(), samples, samples + length / 2);
        }
        // The buffer has already been added to times, so abortAt = 3 fires during the third one.
        // The size is at least 1 here, so the default of 0 never matches.
        if (sink != nullptr && int(times.size()) == abortAt)
            sink->Notify(EC_USERABORT, 0, 0);
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return S_OK;
    }

    // Video: how to read the buffers.
    int width = 0, height = 0;
    // Distance from one row to the next in bytes, padding included: 161 pixels take 483 bytes but
    // a row occupies 484.
    long rowBytes = 0;
    bool topDown = false;
    // Abort from inside the callback at this buffer (1 = the first).
    IMediaEventSink* sink = nullptr;
    int abortAt = 0;
    // Slows the graph's thread down by this much per buffer, so that a test can act while the
    // movie is still streaming.
    int delayMs = 0;

    // BufferCB takes this on the graph's thread, and so does the test that polls for the first
    // picture while the graph runs.
    std::mutex m_lock;
    std::vector<double> times;
    std::vector<long> lengths;
    std::vector<std::thread::id> threads;
    // Frame numbers read back out of the pictures themselves, so a lost, repeated or reordered
    // frame shows even when its time looks right.
    std::vector<int> numbers;
    // One explanation for each picture whose bars were wrong; empty means that every picture
    // passed.
    std::vector<std::string> badBars;
    std::vector<int16_t> audio;
    // In units of 100 ns, unlike times, which is in seconds. Filled in callback mode 0 alone.
    std::vector<REFERENCE_TIME> sampleTimes, sampleEnds;
};

// A graph built as the importer builds it: null renderer, grabber, file
// source, graph; connect source → grabber, render the grabber.
struct GrabberGraph {
    IBaseFilter* renderer = nullptr;
    ISampleGrabber* grabber = nullptr;
    IBaseFilter* grabberBase = nullptr;
    IBaseFilter* source = nullptr;
    IGraphBuilder* graph = nullptr;
    IMediaEventSink* sink = nullptr;
    IFileSourceFilter* load = nullptr;
    IPin* sourceOut = nullptr;
    IPin* grabIn = nullptr;
    IPin* grabOut = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaFilter* filter = nullptr;
    IMediaControl* control = nullptr;
    // Filled by build once the grabber is connected. Its format block belongs to this struct and
    // is freed in close.
    AM_MEDIA_TYPE connected = AM_MEDIA_TYPE();
    // Number of the build step that failed, or 0 if none did. Tests compare it with fixed numbers,
    // so renumbering the steps in build means changing those too.
    int failedStep = 0;

    // Also cleans up after a build that stopped half way: pointers it did not reach are still null
    // and are passed over.
    ~GrabberGraph() { close(); }
    // Each pointer holds a reference of its own. The graph object outlives release(graph), because
    // sink, seeking, filter and control are interfaces of the same object; it goes with the last
    // of them, control.
    void close()
    {
        release(renderer);
        release(grabber);
        release(grabberBase);
        release(source);
        release(graph);
        release(sink);
        release(load);
        release(sourceOut);
        release(grabIn);
        release(grabOut);
        release(seeking);
        release(filter);
        release(control);
        FreeMediaType(connected);
    }

    // Runs the numbered steps in order and returns the first failing result, leaving what was made
    // so far for close. The callback must outlive the graph. Mode 1 delivers through BufferCB,
    // mode 0 through SampleCB.
    HRESULT build(const std::string& path, const AM_MEDIA_TYPE& type, ISampleGrabberCB* callback, long mode = 1)
    {
        HRESULT hr;
        // Stores the result in the enclosing hr, so that "return hr" after a false answer hands
        // back the failure itself. In the chains joined by || a failed step keeps the later calls
        // from being made.
        auto step = [&](int number, HRESULT result) {
            hr = result;
            if (FAILED(hr))
                failedStep = number;
            return SUCCEEDED(hr);
        };
        if (!step(1, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&renderer)))
            return hr;
        if (!step(2, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_ISampleGrabber, (void**)&grabber)))
            return hr;
        if (!step(3, grabber->QueryInterface(IID_IBaseFilter, (void**)&grabberBase)))
            return hr;
        if (!step(4, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&source)))
            return hr;
        if (!step(5, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, (void**)&graph)))
            return hr;
        if (!step(6, graph->QueryInterface(IID_IMediaEventSink, (void**)&sink)))
            return hr;
        if (!step(7, graph->AddFilter(renderer, L"Null Renderer")) || !step(8, graph->AddFilter(source, L"Source")) ||
            !step(9, graph->AddFilter(grabberBase, L"Grabber")))
            return hr;
        if (!step(10, source->QueryInterface(IID_IFileSourceFilter, (void**)&load)))
            return hr;
        // Must come before the search for the source's output pin, since the source has none until
        // a file is loaded.
        if (!step(11, load->Load(wide(path).c_str(), nullptr)))
            return hr;
        // Set before connecting, because the wanted type decides which stream is joined to the
        // grabber. With no type set, the first video stream would be taken.
        if (!step(12, grabber->SetMediaType(&type)))
            return hr;
        sourceOut = firstPin(source, PINDIR_OUTPUT);
        grabIn = firstPin(grabberBase, PINDIR_INPUT);
        // A pin that was not found is reported as E_POINTER in this same step, so a source without
        // a usable output and a refused connection both end at step 13.
        if (!step(13, sourceOut != nullptr && grabIn != nullptr ? graph->Connect(sourceOut, grabIn) : E_POINTER))
            return hr;
        // Possible only after the connection; before it, the grabber answers VFW_E_NOT_CONNECTED.
        if (!step(14, grabber->GetConnectedMediaType(&connected)))
            return hr;
        grabOut = firstPin(grabberBase, PINDIR_OUTPUT);
        // Rendering joins the grabber's output to the null renderer added in step 7; without one
        // in the graph it answers VFW_E_CANNOT_RENDER.
        if (!step(15, grabOut != nullptr ? graph->Render(grabOut) : E_POINTER))
            return hr;
        // Taking the clock away in step 18 lets samples flow as fast as they are decoded, so tests
        // need not wait for the movie's playing time. One-shot is off so that streaming goes on
        // after the first sample.
        if (!step(16, graph->QueryInterface(IID_IMediaSeeking, (void**)&seeking)) ||
            !step(17, graph->QueryInterface(IID_IMediaFilter, (void**)&filter)) ||
            !step(18, filter->SetSyncSource(nullptr)) ||
            !step(19, graph->QueryInterface(IID_IMediaControl, (void**)&control)) ||
            !step(20, grabber->SetBufferSamples(TRUE)) || !step(21, grabber->SetOneShot(FALSE)) ||
            !step(22, grabber->SetCallback(callback, mode)))
            return hr;
        return S_OK;
    }

    // Seek to the start, run, wait; the event code.
    long runToEnd(long timeoutMs = 20000)
    {
        // Going back to the start makes the method repeatable: without it, a second run would find
        // the movie at its end and deliver nothing.
        LONGLONG start = 0;
        EXPECT_EQ(S_OK,
                  seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
        EXPECT_EQ(S_OK, control->Run());
        IMediaEvent* event = nullptr;
        EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, (void**)&event));
        long code = 0;
        // The wait has to come before Stop, because a stopped graph answers VFW_E_WRONG_STATE
        // instead of an event code.
        EXPECT_EQ(S_OK, event->WaitForCompletion(timeoutMs, &code));
        event->Release();
        EXPECT_EQ(S_OK, control->Stop());
        return code;
    }
};

// Names only the kind of stream and the pixel format. With no format block, size, row order and
// frame rate are left to the connection.
AM_MEDIA_TYPE videoRequest()
{
    AM_MEDIA_TYPE type = AM_MEDIA_TYPE();
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    return type;
}

// The importer's audio request: PCM in an 18-byte WAVEFORMATEX.
struct AudioRequest {
    WAVEFORMATEX wave;
    AM_MEDIA_TYPE type;
    AudioRequest(int channels, int rate)
    {
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = WORD(channels);
        wave.nSamplesPerSec = DWORD(rate);
        // A frame is one 16-bit sample per channel: for 2 channels at 44100 Hz, 4 bytes per frame
        // and 176400 bytes per second.
        wave.nBlockAlign = WORD(channels * 2);
        wave.nAvgBytesPerSec = DWORD(rate * channels * 2);
        wave.wBitsPerSample = 16;
        wave.cbSize = 0;
        type = AM_MEDIA_TYPE();
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = wave.nBlockAlign;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof wave;
        // Points into this same object, so the request has to stay alive and in place while type
        // is used. A later change to wave is seen through type as well, but a copied request would
        // still point at the original's wave.
        type.pbFormat = reinterpret_cast<BYTE*>(&wave);
    }
};

// Answers null unless the format block is present, of the right kind and long enough to be read as
// the header. The result points into type and is good only as long as that block.
const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type)
{
    if (type.formattype != FORMAT_VideoInfo || type.cbFormat < sizeof(VIDEOINFOHEADER) || type.pbFormat == nullptr)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

// --- COM ---------------------------------------------------------------------

TEST(DirectShowCom, CreationNeedsInitialisationOnTheCallingThread)
{
    // This thread was initialised by the environment; a second call counts.
    EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
    // Balances the second call only; the environment's own initialisation stays in force for the
    // tests that follow.
    CoUninitialize();

    HRESULT onOtherThread = S_OK;
    HRESULT afterInit = E_FAIL;
    HRESULT init = E_FAIL;
    // The new thread has no COM of its own, so the same creation is tried before and after
    // CoInitialize. Results are carried out in variables and checked after the join.
    std::thread other([&] {
        IUnknown* object = nullptr;
        onOtherThread = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&object);
        init = CoInitialize(nullptr);
        afterInit = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&object);
        if (object != nullptr)
            object->Release();
        // Comes after the object's release, so that no object is still held when COM is shut down
        // on this thread.
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(CO_E_NOTINITIALIZED, onOtherThread);
    EXPECT_EQ(S_OK, init);
    EXPECT_EQ(S_OK, afterInit);

    // Starts as a non-null value, so the checks below prove that a failed creation clears the
    // pointer rather than leaving it alone.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(IID_IPin, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_ISampleGrabber, (void**)&object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
}

TEST(DirectShowCom, ObjectsLiveUntilTheirLastReference)
{
    // Counts are compared with this starting value rather than with zero, so the test does not
    // depend on what else is alive.
    long before = DirectShowLiveObjects();
    ISampleGrabber* grabber = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_ISampleGrabber, (void**)&grabber));
    EXPECT_GT(DirectShowLiveObjects(), before);
    EXPECT_EQ(2u, grabber->AddRef());
    EXPECT_EQ(1u, grabber->Release());

    // Every interface of one object counts together.
    IBaseFilter* base = nullptr;
    ASSERT_EQ(S_OK, grabber->QueryInterface(IID_IBaseFilter, (void**)&base));
    IUnknown* unknown1 = nullptr;
    IUnknown* unknown2 = nullptr;
    ASSERT_EQ(S_OK, grabber->QueryInterface(IID_IUnknown, (void**)&unknown1));
    ASSERT_EQ(S_OK, base->QueryInterface(IID_IUnknown, (void**)&unknown2));
    EXPECT_EQ(unknown1, unknown2) << "one identity whatever interface it is asked through";
    unknown1->Release();
    unknown2->Release();
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, base->QueryInterface(IID_IMediaControl, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, base->QueryInterface(IID_IBaseFilter, nullptr));

    // A pin keeps its filter alive.
    IPin* input = firstPin(base, PINDIR_INPUT);
    ASSERT_NE(nullptr, input);
    // These were the last two references to the filter itself. The pin held in input is now all
    // that keeps it, and the count returns to the start only when that is released.
    grabber->Release();
    base->Release();
    EXPECT_GT(DirectShowLiveObjects(), before);
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    EXPECT_EQ(S_OK, input->QueryDirection(&direction));
    EXPECT_EQ(PINDIR_INPUT, direction);
    input->Release();
    EXPECT_EQ(before, DirectShowLiveObjects());

    // A whole graph, released in the importer's order, leaves nothing.
    {
        Recorder recorder;
        GrabberGraph graph;
        ASSERT_EQ(S_OK, graph.build(fixturePath("basic.mp4"), videoRequest(), &recorder));
    }
    EXPECT_EQ(before, DirectShowLiveObjects());
}

TEST(DirectShowCom, PinsEnumerateInputsThenOutputs)
{
    IBaseFilter* source = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&source));
    EXPECT_EQ(nullptr, firstPin(source, PINDIR_OUTPUT)) << "no output before a file is loaded";
    IFileSourceFilter* load = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IFileSourceFilter, (void**)&load));
    EXPECT_NE(S_OK, load->Load(wide(fixturePath("no such file.mp4")).c_str(), nullptr));
    EXPECT_NE(S_OK, load->Load(wide(fixturePath("")).c_str(), nullptr)) << "a directory";
    EXPECT_EQ(S_OK, load->Load(wide(fixturePath("basic.mp4")).c_str(), nullptr));
    IPin* out = firstPin(source, PINDIR_OUTPUT);
    EXPECT_NE(nullptr, out);
    release(out);
    release(load);
    release(source);

    IBaseFilter* grabber = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&grabber));
    IEnumPins* pins = nullptr;
    ASSERT_EQ(S_OK, grabber->EnumPins(&pins));
    IPin* two[3] = {};
    ULONG fetched = 0;
    // Asking for three of two pins is a partial success: S_FALSE, with fetched telling how many
    // entries were filled.
    EXPECT_EQ(S_FALSE, pins->Next(3, two, &fetched));
    ASSERT_EQ(2u, fetched);
    PIN_DIRECTION first, second;
    two[0]->QueryDirection(&first);
    two[1]->QueryDirection(&second);
    EXPECT_EQ(PINDIR_INPUT, first);
    EXPECT_EQ(PINDIR_OUTPUT, second);
    EXPECT_EQ(S_OK, pins->Reset());
    // After Reset both pins lie ahead; skipping one leaves one, so skipping five more runs off the
    // end and answers S_FALSE.
    EXPECT_EQ(S_OK, pins->Skip(1));
    EXPECT_EQ(S_FALSE, pins->Skip(5));
    two[0]->Release();
    two[1]->Release();
    pins->Release();
    grabber->Release();
}

// --- Video -------------------------------------------------------------------

struct VideoCase {
    const char* file;
    long rowBytes; // of the bottom-up RGB24 buffers
};

class DirectShowVideo : public ::testing::TestWithParam<VideoCase> {};

// Checks the connected format first, then every delivered buffer. Size and frame count come from
// the fixture's facts, the row length from the case.
TEST_P(DirectShowVideo, EveryFrameReachesTheCallbackBottomUpWithPaddedRows)
{
    const VideoCase& c = GetParam();
    FixtureFacts facts = fixtureFacts(c.file);
    Recorder recorder;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath(c.file), videoRequest(), &recorder)) << "step " << graph.failedStep;

    const AM_MEDIA_TYPE& type = graph.connected;
    EXPECT_EQ(MEDIATYPE_Video, type.majortype);
    EXPECT_EQ(MEDIASUBTYPE_RGB24, type.subtype);
    // Size of a VIDEOINFOHEADER: two 16-byte rectangles, two 4-byte rates, an 8-byte frame time
    // and a 40-byte bitmap header.
    ASSERT_EQ(88u, type.cbFormat);
    const VIDEOINFOHEADER* info = videoInfo(type);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(facts.width, info->bmiHeader.biWidth);
    EXPECT_EQ(facts.height, info->bmiHeader.biHeight) << "positive: bottom row first";
    EXPECT_EQ(24, info->bmiHeader.biBitCount);
    EXPECT_EQ(DWORD(c.rowBytes * facts.height), info->bmiHeader.biSizeImage);
    // The frame time is in units of 100 ns, so 25 frames per second gives 400000.
    EXPECT_NEAR(1e7 / facts.frameRate, double(info->AvgTimePerFrame), 1.0);

    // The grabber's output and the renderer's input are connected too.
    IPin* rendererIn = firstPin(graph.renderer, PINDIR_INPUT);
    IPin* peer = nullptr;
    ASSERT_EQ(S_OK, rendererIn->ConnectedTo(&peer));
    EXPECT_EQ(graph.grabOut, peer);
    peer->Release();
    rendererIn->Release();

    // Has to be set before the run, since a width of 0 would make the Recorder take pictures for
    // sound.
    recorder.width = facts.width;
    recorder.height = facts.height;
    recorder.rowBytes = c.rowBytes;
    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    ASSERT_EQ(size_t(facts.videoFrames), recorder.times.size());
    for (size_t i = 0; i < recorder.times.size(); ++i) {
        EXPECT_EQ(c.rowBytes * facts.height, recorder.lengths[i]);
        EXPECT_EQ(int(i), recorder.numbers[i]) << "buffer " << i;
        if (i > 0) {
            EXPECT_NEAR(1.0 / facts.frameRate, recorder.times[i] - recorder.times[i - 1], 0.002);
        }
        EXPECT_NE(std::this_thread::get_id(), recorder.threads[i]) << "buffers come on the graph's thread";
    }
    // The message after << is evaluated only if the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(recorder.badBars.empty()) << recorder.badBars.front();
}

// Rows are padded to a multiple of 4 bytes: 854 * 3 = 2562 becomes 2564 and 161 * 3 = 483 becomes
// 484, while 160 * 3 = 480 needs nothing. The Fixtures prefix keeps this suite apart from the
// plain tests named DirectShowVideo, as googletest allows one fixture class per suite.
INSTANTIATE_TEST_SUITE_P(Fixtures, DirectShowVideo,
                         ::testing::Values(VideoCase{"basic.mp4", 480}, VideoCase{"wide_854x480.mp4", 2564},
                                           VideoCase{"odd_161x91.webm", 484}, VideoCase{"mono_pcm.avi", 480}));

TEST(DirectShowVideo, NegativeHeightAsksForTopDownRows)
{
    VIDEOINFOHEADER asked;
    std::memset(&asked, 0, sizeof asked);
    asked.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Only the sign matters: the connection fills in the movie's real size, so -1 comes back as
    // -91 and the zero width as 161.
    asked.bmiHeader.biHeight = -1;
    AM_MEDIA_TYPE type = videoRequest();
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof asked;
    type.pbFormat = reinterpret_cast<BYTE*>(&asked);

    Recorder recorder;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath("odd_161x91.webm"), type, &recorder));
    const VIDEOINFOHEADER* info = videoInfo(graph.connected);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(-91, info->bmiHeader.biHeight);
    EXPECT_EQ(161, info->bmiHeader.biWidth);
    recorder.width = 161;
    recorder.height = 91;
    recorder.rowBytes = 484;
    recorder.topDown = true;
    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    ASSERT_EQ(25u, recorder.numbers.size());
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(i, recorder.numbers[i]);
    EXPECT_TRUE(recorder.badBars.empty()) << recorder.badBars.front();
}

TEST(DirectShowVideo, SampleCallbackGetsTheSameSamples)
{
    Recorder recorder;
    recorder.width = 160;
    recorder.height = 120;
    recorder.rowBytes = 480;
    GrabberGraph graph;
    // The last argument, 0, selects SampleCB.
    ASSERT_EQ(S_OK, graph.build(fixturePath("video_only.mkv"), videoRequest(), &recorder, 0));
    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    ASSERT_EQ(25u, recorder.sampleTimes.size());
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(int(i), recorder.numbers[i]);
        // Times are in seconds and sample times in 100 ns units, hence the factor of 1e7; a frame
        // at 25 per second lasts 400000 of them.
        EXPECT_NEAR(recorder.times[i] * 1e7, double(recorder.sampleTimes[i]), 1.0);
        EXPECT_NEAR(400000.0, double(recorder.sampleEnds[i] - recorder.sampleTimes[i]), 1.0);
    }
    EXPECT_EQ(E_INVALIDARG, graph.grabber->SetCallback(&recorder, 2));
}

// --- Audio -------------------------------------------------------------------

struct AudioCase {
    const char* file;
    int channels;
    int rate;
};

class DirectShowAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(DirectShowAudio, ConnectsAsRequestedAndDeliversAllTheSound)
{
    const AudioCase& c = GetParam();
    FixtureFacts facts = fixtureFacts(c.file);
    AudioRequest request(c.channels, c.rate);
    Recorder recorder;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath(c.file), request.type, &recorder)) << "step " << graph.failedStep;

    const AM_MEDIA_TYPE& type = graph.connected;
    EXPECT_EQ(MEDIATYPE_Audio, type.majortype);
    EXPECT_EQ(MEDIASUBTYPE_PCM, type.subtype);
    ASSERT_EQ(FORMAT_WaveFormatEx, type.formattype);
    ASSERT_EQ(18u, type.cbFormat);
    WAVEFORMATEX wave;
    std::memcpy(&wave, type.pbFormat, sizeof wave);
    EXPECT_EQ(WAVE_FORMAT_PCM, wave.wFormatTag);
    EXPECT_EQ(c.channels, wave.nChannels);
    EXPECT_EQ(DWORD(c.rate), wave.nSamplesPerSec);
    EXPECT_EQ(c.channels * 2, wave.nBlockAlign);
    EXPECT_EQ(16, wave.wBitsPerSample);

    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    ASSERT_FALSE(recorder.lengths.empty());
    long total = 0;
    for (size_t i = 0; i < recorder.lengths.size(); ++i) {
        // A buffer must hold whole frames, never part of one.
        EXPECT_EQ(0, recorder.lengths[i] % (c.channels * 2));
        // A buffer's time is where it starts.
        EXPECT_NEAR(double(total) / (c.channels * 2) / c.rate, recorder.times[i] - recorder.times[0], 0.001);
        total += recorder.lengths[i];
    }
    long frames = total / (c.channels * 2);
    // The tolerance is 2048 frames at the file's own rate, scaled to the requested one: asking for
    // half the rate allows 1024.
    EXPECT_NEAR(facts.audioSeconds * c.rate, double(frames), 2048.0 * c.rate / facts.sampleRate);
    double left = rmsOf(recorder.audio.data(), frames, c.channels, 0);
    EXPECT_GT(left, 1000.0);
    if (facts.channels == 6) {
        // surround_51.mp4 sounds on front left only: mixed down, on the left only.
        EXPECT_LT(rmsOf(recorder.audio.data(), frames, c.channels, 1), left / 20);
    } else {
        for (int ch = 1; ch < c.channels; ++ch)
            EXPECT_GT(rmsOf(recorder.audio.data(), frames, c.channels, ch), 1000.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DirectShowAudio,
                         ::testing::Values(AudioCase{"basic.mp4", 2, 44100}, AudioCase{"basic.mp4", 1, 22050},
                                           AudioCase{"mono_pcm.avi", 2, 48000}, AudioCase{"surround_51.mp4", 2, 48000},
                                           AudioCase{"audio_only.m4a", 1, 44100}));

TEST(DirectShowAudio, TheFirstAudioStreamIsConnected)
{
    AudioRequest request(2, 44100);
    Recorder recorder;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath("two_audio.mkv"), request.type, &recorder));
    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    long frames = long(recorder.audio.size() / 2);
    // The first stream: 440 Hz mono (on both output channels); the second
    // has 1000 Hz.
    EXPECT_NEAR(440.0, toneOf(recorder.audio.data(), frames, 2, 0, 44100), 10.0);
    EXPECT_NEAR(440.0, toneOf(recorder.audio.data(), frames, 2, 1, 44100), 10.0);
    EXPECT_NEAR(44100.0, double(frames), 2048.0);
}

// --- Failures ----------------------------------------------------------------

TEST(DirectShowFailures, ConnectingFailsWithoutAStreamOrDecoder)
{
    struct Case {
        const char* file;
        bool audio;
        const char* missing; // decoder taken as not installed
        int step;            // the build step that fails
    };
    // Loading fails only for the file that does not exist. Files whose content is unusable still
    // load, and fail at step 13 when a stream is wanted from them.
    const Case cases[] = {
        {"video_only.mkv", true, nullptr, 13}, {"audio_only.m4a", false, nullptr, 13},
        {"random.avi", false, nullptr, 13},    {"truncated_header.mp4", true, nullptr, 13},
        {"basic.mp4", true, "aac", 13},        {"mono_pcm.avi", true, "pcm_s16le", 13},
        {"basic.mp4", false, "h264", 13},      {"no such file.mp4", false, nullptr, 11},
    };
    long before = DirectShowLiveObjects();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Set anew for each case, to an empty list where no decoder is missing, so one case does
        // not affect the next.
        DirectShowSetMissingDecoders(c.missing != nullptr ? std::vector<std::string>{c.missing}
                                                          : std::vector<std::string>{});
        AudioRequest audio(2, 44100);
        Recorder recorder;
        GrabberGraph graph;
        // The conditional yields a temporary copy of the type, which lasts until build returns.
        // For sound its format pointer still leads to audio.wave, which lives to the end of the
        // iteration.
        HRESULT hr = graph.build(fixturePath(c.file), c.audio ? audio.type : videoRequest(), &recorder);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(c.step, graph.failedStep);
        if (graph.grabber != nullptr) {
            AM_MEDIA_TYPE type = AM_MEDIA_TYPE();
            EXPECT_EQ(VFW_E_NOT_CONNECTED, graph.grabber->GetConnectedMediaType(&type));
        }
    }
    // With the decoder back, the same connection is made.
    DirectShowSetMissingDecoders({"h264"});
    {
        AudioRequest audio(2, 44100);
        Recorder recorder;
        GrabberGraph graph;
        EXPECT_EQ(S_OK, graph.build(fixturePath("basic.mp4"), audio.type, &recorder)) << "audio needs no h264";
    }
    // The setting outlasts the graphs, so it is cleared for the tests that run later.
    DirectShowSetMissingDecoders({});
    EXPECT_EQ(before, DirectShowLiveObjects());
}

TEST(DirectShowFailures, TypesTheGrabberCannotMakeAreRefused)
{
    AudioRequest eightBit(2, 44100);
    // Changed after construction, yet part of the request, because type.pbFormat points at this
    // wave.
    eightBit.wave.wBitsPerSample = 8;
    AM_MEDIA_TYPE rgb32 = videoRequest();
    rgb32.subtype = MEDIATYPE_Audio; // anything but RGB24
    for (const AM_MEDIA_TYPE* type : {&eightBit.type, &rgb32}) {
        Recorder recorder;
        GrabberGraph graph;
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, graph.build(fixturePath("basic.mp4"), *type, &recorder));
        EXPECT_EQ(13, graph.failedStep);
    }
}

TEST(DirectShowFailures, RenderNeedsANullRendererAndPinsMustBeInTheGraph)
{
    IGraphBuilder* graph = nullptr;
    IBaseFilter* grabber = nullptr;
    IBaseFilter* source = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, (void**)&graph));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&grabber));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, (void**)&source));
    IFileSourceFilter* load = nullptr;
    source->QueryInterface(IID_IFileSourceFilter, (void**)&load);
    ASSERT_EQ(S_OK, load->Load(wide(fixturePath("basic.mp4")).c_str(), nullptr));
    IPin* out = firstPin(source, PINDIR_OUTPUT);
    IPin* in = firstPin(grabber, PINDIR_INPUT);
    IPin* grabOut = firstPin(grabber, PINDIR_OUTPUT);
    // Both pins exist, but their filters have not been added yet. The checks depend on this order,
    // as each later one needs the state the earlier calls have set up.
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph->Connect(out, in));
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(grabber, L"Grabber"));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, graph->Connect(in, out));
    EXPECT_EQ(S_OK, graph->Connect(out, in)) << "no type set: the first video stream";
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph->Connect(out, in));
    // The grabber is connected by now, so what is lacking is a null renderer in the graph.
    EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->Render(grabOut));
    EXPECT_EQ(E_POINTER, graph->Connect(nullptr, in));
    // The list type is spelled out because the pointers are of different interfaces and are
    // released through their common base.
    for (IUnknown* p : std::initializer_list<IUnknown*>{out, in, grabOut, load, source, grabber, graph})
        p->Release();
}

// --- Running -----------------------------------------------------------------

TEST(DirectShowRun, UserAbortFromInsideTheCallbackEndsTheWaitSoon)
{
    Recorder recorder;
    recorder.width = 160;
    recorder.height = 120;
    recorder.rowBytes = 480;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath("basic.mp4"), videoRequest(), &recorder));
    // The sink exists only after build, and the callback reads it on the graph's thread, so both
    // fields are set between build and Run.
    recorder.sink = graph.sink;
    recorder.abortAt = 3;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, graph.control->Run());
    IMediaEvent* event = nullptr;
    graph.graph->QueryInterface(IID_IMediaEvent, (void**)&event);
    long code = 0;
    EXPECT_EQ(S_OK, event->WaitForCompletion(5000, &code));
    event->Release();
    EXPECT_EQ(EC_USERABORT, code);
    // Well below the 5 s limit of the wait, so the abort itself must have ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Streaming stopped by itself: the buffer that aborted was the last one,
    // even before the graph is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(3u, recorder.times.size());
    EXPECT_EQ(S_OK, graph.control->Stop());
    EXPECT_EQ(3u, recorder.times.size());
}

TEST(DirectShowRun, DamageIsSkippedAndOnlyAnUndecodableEndAborts)
{
    struct Case {
        const char* file;
        long code;
        size_t minimum, maximum; // frames delivered
        int skipFrom, skipped;   // frame numbers missing from skipFrom on
    };
    const Case cases[] = {
        // Frames 25 and 26 broken: skipped, streaming goes on to the end.
        {"damaged_frames.avi", EC_COMPLETE, 50, 50, 25, 2},
        // Nothing after frame 24 decodes: every good frame, then the abort.
        {"damaged.avi", EC_ERRORABORT, 25, 25, -1, 0},
        {"truncated.mkv", EC_COMPLETE, 20, 49, -1, 0},
        {"truncated.mp4", EC_COMPLETE, 20, 49, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Recorder recorder;
        recorder.width = 160;
        recorder.height = 120;
        recorder.rowBytes = 480;
        GrabberGraph graph;
        ASSERT_EQ(S_OK, graph.build(fixturePath(c.file), videoRequest(), &recorder));
        EXPECT_EQ(c.code, graph.runToEnd());
        EXPECT_GE(recorder.numbers.size(), c.minimum);
        EXPECT_LE(recorder.numbers.size(), c.maximum);
        for (size_t i = 0; i < recorder.numbers.size(); ++i) {
            // From index skipFrom on, the expected number moves up by the frames lost. With 25 and
            // 2, index 24 still expects frame 24 and index 25 expects frame 27.
            const int number = c.skipFrom >= 0 && int(i) >= c.skipFrom ? int(i) + c.skipped : int(i);
            EXPECT_EQ(number, recorder.numbers[i]);
            // Times follow the frame number, not the count of buffers: frame 27 stays at 1.08 s,
            // so skipped frames leave a gap instead of pulling later ones forward.
            EXPECT_NEAR(number / 25.0, recorder.times[i] - recorder.times[0], 0.002);
        }
    }
}

TEST(DirectShowRun, SeekingToTheStartRunsItAgain)
{
    Recorder recorder;
    recorder.width = 160;
    recorder.height = 120;
    recorder.rowBytes = 480;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath("video_only.mkv"), videoRequest(), &recorder));
    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    EXPECT_EQ(25u, recorder.numbers.size());

    // Run on without seeking: nothing is left.
    IMediaEvent* event = nullptr;
    graph.graph->QueryInterface(IID_IMediaEvent, (void**)&event);
    long code = 0;
    // Stopping does not rewind, so this run starts at the end: it completes at once and the record
    // stays at 25 frames.
    ASSERT_EQ(S_OK, graph.control->Run());
    EXPECT_EQ(S_OK, event->WaitForCompletion(INFINITE, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(S_OK, graph.control->Stop());
    EXPECT_EQ(25u, recorder.numbers.size());
    EXPECT_EQ(VFW_E_WRONG_STATE, event->WaitForCompletion(0, &code)) << "stopped";
    event->Release();

    EXPECT_EQ(EC_COMPLETE, graph.runToEnd());
    // The Recorder is not emptied between runs, so the second pass fills entries 25 to 49 with the
    // same numbers and times.
    ASSERT_EQ(50u, recorder.numbers.size());
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(i, recorder.numbers[25 + i]);
        EXPECT_DOUBLE_EQ(recorder.times[i], recorder.times[25 + i]);
    }

    // One second in 100 ns units. Positions other than the start are not supported, while a call
    // that asks for no positioning succeeds even with null pointers.
    LONGLONG elsewhere = 10000000;
    EXPECT_EQ(E_NOTIMPL, graph.seeking->SetPositions(&elsewhere, AM_SEEKING_AbsolutePositioning, nullptr,
                                                     AM_SEEKING_NoPositioning));
    EXPECT_EQ(S_OK, graph.seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, nullptr, AM_SEEKING_NoPositioning));
}

TEST(DirectShowRun, StoppingHalfWayAndRunningAgainGoesOn)
{
    Recorder recorder;
    recorder.width = 160;
    recorder.height = 120;
    recorder.rowBytes = 480;
    // 50 frames at 20 ms each take at least a second, which leaves room to stop part way through.
    recorder.delayMs = 20;
    GrabberGraph graph;
    ASSERT_EQ(S_OK, graph.build(fixturePath("basic.mp4"), videoRequest(), &recorder));
    ASSERT_EQ(S_OK, graph.control->Run());
    // Stop once pictures flow: on a loaded machine (or under the thread
    // sanitizer) the decoder's start alone can take longer than a fixed wait.
    auto flowing = [&] {
        std::lock_guard<std::mutex> lock(recorder.m_lock);
        return !recorder.numbers.empty();
    };
    // Polls for up to 500 * 20 ms = 10 s. The 150 ms after it allow only a few more frames at 20
    // ms each, far from all 50.
    for (int i = 0; i < 500 && !flowing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(S_OK, graph.control->Stop());
    size_t half = recorder.numbers.size();
    EXPECT_GT(half, 0u);
    EXPECT_LT(half, 50u);
    // Changed while the graph is stopped, when no callback is reading it.
    recorder.delayMs = 0;
    IMediaEvent* event = nullptr;
    graph.graph->QueryInterface(IID_IMediaEvent, (void**)&event);
    long code = 0;
    ASSERT_EQ(S_OK, graph.control->Run());
    EXPECT_EQ(S_OK, event->WaitForCompletion(INFINITE, &code));
    event->Release();
    EXPECT_EQ(S_OK, graph.control->Stop());
    ASSERT_EQ(50u, recorder.numbers.size()) << "no frame lost or repeated across the stop";
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(i, recorder.numbers[i]);
}

TEST(DirectShowRun, WithAClockSamplesComeInRealTime)
{
    Recorder recorder;
    GrabberGraph graph;
    AudioRequest audio(2, 44100);
    ASSERT_EQ(S_OK, graph.build(fixturePath("basic.mp4"), audio.type, &recorder));
    // Any clock paces the graph.
    struct Clock : IReferenceClock {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT GetTime(REFERENCE_TIME* time) override
        {
            *time = 0;
            return S_OK;
        }
    } clock;
    // Undoes step 18 of build, which had removed the clock; it has to happen before Run.
    ASSERT_EQ(S_OK, graph.filter->SetSyncSource(&clock));
    ASSERT_EQ(S_OK, graph.control->Run());
    IMediaEvent* event = nullptr;
    graph.graph->QueryInterface(IID_IMediaEvent, (void**)&event);
    long code = 0;
    // E_ABORT means that the wait timed out with the graph still playing.
    EXPECT_EQ(E_ABORT, event->WaitForCompletion(300, &code)) << "a 2 s movie is not over after 0.3 s";
    event->Release();
    EXPECT_EQ(S_OK, graph.control->Stop());
    // Start time of the last buffer in seconds. After about 0.3 s of play it should lie near that;
    // without pacing it would be close to the movie's end. The wide bounds allow for buffer length
    // and a slow machine.
    double played = recorder.times.empty() ? 0.0 : recorder.times.back();
    EXPECT_GT(played, 0.1);
    EXPECT_LT(played, 0.6);
}

TEST(DirectShowRun, ReleasingARunningGraphStopsIt)
{
    long before = DirectShowLiveObjects();
    Recorder recorder;
    recorder.delayMs = 5;
    {
        // The inner block destroys the graph while it is running and without a call to Stop. The
        // Recorder lies outside it, so it is still there for callbacks until the graph has gone
        // and for the checks after that.
        GrabberGraph graph;
        AudioRequest audio(2, 44100);
        ASSERT_EQ(S_OK, graph.build(fixturePath("basic.mp4"), audio.type, &recorder));
        ASSERT_EQ(S_OK, graph.control->Run());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(before, DirectShowLiveObjects());
    // Taken once the graph has gone; if its thread were still delivering, the count would grow
    // during the sleep.
    size_t delivered = recorder.times.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(delivered, recorder.times.size()) << "nothing arrives after the graph is gone";
}

TEST(DirectShowRun, NonAsciiPathLoads)
{
    Recorder recorder;
    GrabberGraph graph;
    // The name mixes two-byte and three-byte sequences, so it tests wide as well as Load: C3 A9
    // becomes U+00E9, E6 97 A5 becomes U+65E5 and E6 9C AC becomes U+672C.
    EXPECT_EQ(S_OK,
              graph.build(fixturePath("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp4"), videoRequest(), &recorder))
        << "step " << graph.failedStep;
}

} // namespace
