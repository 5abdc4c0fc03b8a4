// One DirectShow filter graph of the DirectShow importer, and the interface
// through which it hands every buffer its sample grabber sees to the importer.
#pragma once

#include <atomic>

#include "core/decoder.h"
#include "core/sessionevents.h"
#include "platform/directshow/dshow.h"

class SampleGrabberDelegate {
public:
    // Interleaved 16-bit PCM as connected; `length` bytes.
    virtual void SampleGrabberDelegate_onAudioSample(const uint8_t* buffer, int length, double sampleTime) = 0;
    // One RGB24 picture in the connected layout.
    virtual void SampleGrabberDelegate_onVideoSample(const uint8_t* buffer, double sampleTime) = 0;

protected:
    ~SampleGrabberDelegate() = default;
};

enum : int {
    GRABBER_ERR_SEEK = -15000,
    GRABBER_ERR_RUN = -15001,
    GRABBER_ERR_MEDIA_EVENT = -15002,
    GRABBER_ERR_NULL_RENDERER = -15003,
    GRABBER_ERR_SAMPLE_GRABBER = -15004,
    GRABBER_ERR_GRABBER_BASE = -15005,
    GRABBER_ERR_ASYNC_READER = -15006,
    GRABBER_ERR_FILTER_GRAPH = -15007,
    GRABBER_ERR_MEDIA_SINK = -15008,
    GRABBER_ERR_ADD_NULL_RENDERER = -15009,
    GRABBER_ERR_ADD_SOURCE = -15010,
    GRABBER_ERR_ADD_GRABBER = -15011,
    GRABBER_ERR_LOAD_INTERFACE = -15012,
    GRABBER_ERR_LOAD_MOVIE = -15013,
    GRABBER_ERR_SET_MEDIA_TYPE = -15014,
    GRABBER_ERR_CONNECT = -15015,
    GRABBER_ERR_GET_MEDIA_TYPE = -15016,
    GRABBER_ERR_RENDER = -15017,
    GRABBER_ERR_MEDIA_SEEKING = -15018,
    GRABBER_ERR_MEDIA_FILTER = -15019,
    GRABBER_ERR_SYNC_SOURCE = -15020,
    GRABBER_ERR_MEDIA_CONTROL = -15021,
    GRABBER_ERR_BUFFER_SAMPLES = -15022,
    GRABBER_ERR_ONE_SHOT = -15023,
    GRABBER_ERR_CALLBACK = -15024,
    // A buffer could not be handled for want of memory: the stream was
    // ended there.
    GRABBER_ERR_OUT_OF_MEMORY = -15025,
};

// Builds a graph: file source → (splitter, decoder) → sample grabber → null
// renderer, runs it to its end as fast as it can go, and passes every buffer
// to the delegate. The object is its grabber's callback; it does not count
// references (its owner's shared pointer governs its life).
class SampleGrabber2 : public ISampleGrabberCB {
public:
    SampleGrabber2(SampleGrabberDelegate* delegate, SessionEventHandler& eventHandler);
    ~SampleGrabber2() override;

    SampleGrabber2(const SampleGrabber2&) = delete;
    SampleGrabber2& operator=(const SampleGrabber2&) = delete;

    int openAudio(const wxString& path, int channels, int sampleRate);
    int open(const wxString& path, const AM_MEDIA_TYPE& type, bool isAudio);
    // Runs the graph from the start to its end: 0 when it got there or the
    // user aborted; GRABBER_ERR_SEEK, or GRABBER_ERR_RUN when it could not be
    // started or ended in an error abort (a stream that could not be decoded).
    int decode(const std::atomic<bool>* quit);
    void close();

    // The type the grabber's input was connected with (owns its format block).
    const AM_MEDIA_TYPE& connectedType() const { return m_connectedType; }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double SampleTime, IMediaSample* pSample) override;
    HRESULT BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) override;

private:
    // Bytes one picture takes in the connected video layout; 0 when unknown.
    long pictureBytes() const;

    const std::atomic<bool>* m_quit = nullptr;
    SessionEventHandler& m_eventHandler;
    bool m_isAudio = false;
    // A delivery ran out of memory; set on the streaming thread, read once
    // the graph has stopped.
    std::atomic<bool> m_outOfMemory{false};
    SampleGrabberDelegate* m_delegate;
    IBaseFilter* m_nullRenderer = nullptr;
    ISampleGrabber* m_grabber = nullptr;
    IBaseFilter* m_grabberBase = nullptr;
    IBaseFilter* m_source = nullptr;
    IGraphBuilder* m_graph = nullptr;
    IMediaEventSink* m_eventSink = nullptr;
    IFileSourceFilter* m_fileSource = nullptr;
    IPin* m_sourcePin = nullptr;
    IPin* m_grabberInPin = nullptr;
    IPin* m_grabberOutPin = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    IMediaFilter* m_filter = nullptr;
    IMediaControl* m_control = nullptr;
    AM_MEDIA_TYPE m_connectedType{};
    long m_pictureBytes = 0;
};
