/*
 * Builds a DirectShow graph around a sample grabber, runs it unclocked and forwards each usable
 * buffer to a delegate. An open call must succeed before decode(), which starts the graph and
 * blocks until an end or abort event arrives. Meanwhile the graph's streaming thread enters
 * BufferCB, which shares the quit pointer, the out-of-memory flag and the event sink with
 * decode(). To stop early, BufferCB posts an abort event, and that wakes the waiting decode().
 */
#include "importers/samplegrabber.h"

#include <cstdlib>
#include <new>
#include <string>

#include <wx/translation.h>

#include "platform/directshow/firstpin.h"

namespace {

// Clears the member before dropping the reference, so a second call finds null and does nothing.
// That lets close() run on a half-built graph, and again from the destructor.
template <typename T>
void release(T*& pointer)
{
    T* held = pointer;
    pointer = nullptr;
    if (held != nullptr)
        held->Release();
}

} // namespace

SampleGrabber2::SampleGrabber2(SampleGrabberDelegate* delegate, SessionEventHandler& eventHandler)
    : m_eventHandler(eventHandler),
      m_delegate(delegate)
{
    // COM is initialised per thread and the destructor holds the matching CoUninitialize, so the
    // object has to be created and destroyed on the same thread.
    CoInitialize(nullptr);
}

SampleGrabber2::~SampleGrabber2()
{
    // The interfaces must go while COM is still up on this thread, hence before CoUninitialize.
    close();
    CoUninitialize();
    FreeMediaType(m_connectedType);
}

void SampleGrabber2::close()
{
    release(m_nullRenderer);
    release(m_grabber);
    release(m_grabberBase);
    release(m_source);
    release(m_graph);
    release(m_eventSink);
    release(m_fileSource);
    release(m_sourcePin);
    release(m_grabberInPin);
    release(m_grabberOutPin);
    release(m_seeking);
    release(m_filter);
    release(m_control);
}

// Describes packed 16-bit PCM and leaves the graph building to open(). With 2 channels at 44100 Hz
// a block is 4 bytes and a second 176400 bytes.
int SampleGrabber2::openAudio(const wxString& path, int channels, int sampleRate)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.wBitsPerSample = 16;
    format.cbSize = 0;

    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = format.nBlockAlign;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof format;
    // Points at the local `format`, so the type is good only until this method returns and must
    // not be given to FreeMediaType.
    type.pbFormat = reinterpret_cast<BYTE*>(&format);
    return open(path, type, true);
}

// Each step needs the interfaces gained by the ones before it. A failure returns at once and
// leaves what was already obtained in the members, where close() or the destructor releases it.
int SampleGrabber2::open(const wxString& path, const AM_MEDIA_TYPE& type, bool isAudio)
{
    m_isAudio = isAudio;

    if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(&m_nullRenderer))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create null renderer"),
                           GRABBER_ERR_NULL_RENDERER);
    // The result code is dropped here and for the reader and graph below; the pointer staying null
    // is what marks failure.
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_ALL, IID_ISampleGrabber,
                     reinterpret_cast<void**>(&m_grabber));
    if (m_grabber == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create sample grabber"),
                           GRABBER_ERR_SAMPLE_GRABBER);
    if (FAILED(m_grabber->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_grabberBase))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get grabber base"), GRABBER_ERR_GRABBER_BASE);
    CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&m_source));
    if (m_source == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create async reader"), GRABBER_ERR_ASYNC_READER);
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
    if (m_graph == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create filter graph"), GRABBER_ERR_FILTER_GRAPH);
    if (FAILED(m_graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_eventSink))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get media sink"), GRABBER_ERR_MEDIA_SINK);
    if (FAILED(m_graph->AddFilter(m_nullRenderer, L"Null Renderer")))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add null renderer"),
                           GRABBER_ERR_ADD_NULL_RENDERER);
    if (FAILED(m_graph->AddFilter(m_source, L"Source")))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add source"), GRABBER_ERR_ADD_SOURCE);
    if (FAILED(m_graph->AddFilter(m_grabberBase, L"Grabber")))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't add grabber"), GRABBER_ERR_ADD_GRABBER);
    if (FAILED(m_source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&m_fileSource))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get load"), GRABBER_ERR_LOAD_INTERFACE);
    const std::wstring widePath = path.ToStdWstring();
    if (FAILED(m_fileSource->Load(widePath.c_str(), nullptr)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't load movie"), GRABBER_ERR_LOAD_MOVIE);
    // Has to precede the connection: the requested type is what makes Connect look for a splitter
    // and decoder that deliver it.
    if (FAILED(m_grabber->SetMediaType(&type)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set media type"), GRABBER_ERR_SET_MEDIA_TYPE);

    m_sourcePin = firstPin(m_source, PINDIR_OUTPUT);
    m_grabberInPin = firstPin(m_grabberBase, PINDIR_INPUT);
    if (m_sourcePin == nullptr || m_grabberInPin == nullptr || FAILED(m_graph->Connect(m_sourcePin, m_grabberInPin)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't connect source pin to grab pin"),
                           GRABBER_ERR_CONNECT);

    // The connected type exists only once the pins are joined. close() leaves the old one in
    // place, so its format block is freed here before being overwritten.
    FreeMediaType(m_connectedType);
    if (FAILED(m_grabber->GetConnectedMediaType(&m_connectedType)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get media type"), GRABBER_ERR_GET_MEDIA_TYPE);
    // Worked out once before the graph runs, so BufferCB only compares a number. Audio connections
    // give 0.
    m_pictureBytes = pictureBytes();

    m_grabberOutPin = firstPin(m_grabberBase, PINDIR_OUTPUT);
    if (m_grabberOutPin == nullptr || FAILED(m_graph->Render(m_grabberOutPin)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't render"), GRABBER_ERR_RENDER);
    if (FAILED(m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get media seeking"), GRABBER_ERR_MEDIA_SEEKING);
    if (FAILED(m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&m_filter))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get media filter"), GRABBER_ERR_MEDIA_FILTER);
    // With no reference clock, samples are not held back until their presentation time, so the
    // graph runs as fast as it can decode.
    if (FAILED(m_filter->SetSyncSource(nullptr)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set sync source"), GRABBER_ERR_SYNC_SOURCE);
    if (FAILED(m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control))))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get media control"), GRABBER_ERR_MEDIA_CONTROL);
    if (FAILED(m_grabber->SetBufferSamples(TRUE)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set buffer samples"),
                           GRABBER_ERR_BUFFER_SAMPLES);
    // One-shot mode would halt the graph after the first sample.
    if (FAILED(m_grabber->SetOneShot(FALSE)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set one shot"), GRABBER_ERR_ONE_SHOT);
    // The 1 selects BufferCB; 0 would select SampleCB, which is not implemented here.
    if (FAILED(m_grabber->SetCallback(this, 1)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set callback"), GRABBER_ERR_CALLBACK);
    return 0;
}

// The format block is cast only when its type matches and it is large enough for that header,
// since a shorter one would be read past its end.
long SampleGrabber2::pictureBytes() const
{
    const BITMAPINFOHEADER* bitmap = nullptr;
    if (m_connectedType.formattype == FORMAT_VideoInfo && m_connectedType.pbFormat != nullptr &&
        m_connectedType.cbFormat >= sizeof(VIDEOINFOHEADER))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER*>(m_connectedType.pbFormat)->bmiHeader;
    else if (m_connectedType.formattype == FORMAT_VideoInfo2 && m_connectedType.pbFormat != nullptr &&
             m_connectedType.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bitmap = &reinterpret_cast<const VIDEOINFOHEADER2*>(m_connectedType.pbFormat)->bmiHeader;
    if (bitmap == nullptr || bitmap->biWidth <= 0)
        return 0;
    // RGB24 rows are padded to a multiple of 4 bytes: a width of 638 gives 1914 bytes, rounded up
    // to 1916. With 480 rows the picture takes 919680 bytes.
    const long stride = (static_cast<long>(bitmap->biWidth) * 3 + 3) & ~3L;
    // A negative height marks a top-down bitmap, so only its magnitude counts.
    return stride * std::labs(static_cast<long>(bitmap->biHeight));
}

int SampleGrabber2::decode(const std::atomic<bool>* quit)
{
    // Both are set before Run, because the streaming thread may enter BufferCB as soon as the
    // graph starts.
    m_quit = quit;
    m_outOfMemory = false;

    // Rewinds to the start and leaves the stop position as it was.
    LONGLONG start = 0;
    if (m_seeking == nullptr ||
        FAILED(m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't seek to start"), GRABBER_ERR_SEEK);
    if (m_control == nullptr || FAILED(m_control->Run()))
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't run media control"), GRABBER_ERR_RUN);

    IMediaEvent* events = nullptr;
    if (FAILED(m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events))) || events == nullptr) {
        // Without a way to wait for the end the graph can't be run to it.
        m_control->Stop();
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get media event"), GRABBER_ERR_MEDIA_EVENT);
    }
    long code = 0;
    // Has no time limit: it returns on normal completion or on either abort event posted by
    // BufferCB.
    const HRESULT waited = events->WaitForCompletion(INFINITE, &code);
    if (waited != S_FALSE)
        m_control->Stop();
    events->Release();
    // Tested before the event code, because BufferCB ends the stream with EC_ERRORABORT in this
    // case too and the general run error would hide the cause.
    if (m_outOfMemory)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Ran out of memory"), GRABBER_ERR_OUT_OF_MEMORY);
    // A graph that ends in an error abort did not run to its end: what was
    // delivered is not the whole stream.
    if (code == EC_ERRORABORT)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't run media control"), GRABBER_ERR_RUN);
    // A user abort also ends here, so a caller that must tell it from a full run has to look at
    // its quit flag.
    return 0;
}

HRESULT SampleGrabber2::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    // Hands out the pointer without counting, in keeping with the fixed AddRef and Release
    // results.
    if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
        *ppvObject = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT SampleGrabber2::SampleCB(double, IMediaSample*)
{
    return E_NOTIMPL;
}

// Called on the graph's streaming thread, so the delegate's sample methods run there, not on the
// thread waiting in decode().
HRESULT SampleGrabber2::BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen)
{
    if (m_delegate == nullptr)
        return S_OK;
    // Nothing may be thrown back into the graph's streaming thread: a buffer
    // that finds no memory ends the stream, and decode() says why.
    try {
        if (m_isAudio) {
            // Audio buffers vary in size, so the length goes along; the video call passes none and
            // relies on the size test below.
            m_delegate->SampleGrabberDelegate_onAudioSample(pBuffer, static_cast<int>(BufferLen), SampleTime);
        } else if (pBuffer != nullptr && BufferLen >= m_pictureBytes) {
            // A buffer shorter than a picture would be read past its end: skipped.
            m_delegate->SampleGrabberDelegate_onVideoSample(pBuffer, SampleTime);
        }
    } catch (const std::bad_alloc&) {
        // Set before the event is posted, since that event wakes decode(), which then reads the
        // flag.
        m_outOfMemory = true;
        if (m_eventSink != nullptr)
            m_eventSink->Notify(EC_ERRORABORT, 0, 0);
        return E_OUTOFMEMORY;
    }
    // Looked at after delivery, so the current buffer still reaches the delegate, and a quit
    // request takes effect only when a buffer arrives.
    if (quitRequested(m_quit) && m_eventSink != nullptr)
        return m_eventSink->Notify(EC_USERABORT, 0, 0);
    return S_OK;
}
