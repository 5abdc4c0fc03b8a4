// The sample grabber: an input pin that takes the media type it was asked
// for, an output pin for the renderer, and a callback that sees every sample
// passing through. When the graph connects a file source to its input, the
// grabber gets the splitter and decoder chain in front of it (a MediaSource
// on the file's first stream of the requested major type, converting to the
// requested format); the graph's streaming thread then pulls samples through
// stream().
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/directshow/filterbase.h"
#include "platform/directshow/pin.h"

class MediaSample;
class StreamControl;
struct GrabberUpstream;

class SampleGrabberFilter : public FilterBase, public ISampleGrabber {
public:
    SampleGrabberFilter();

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return addReference(); }
    ULONG Release() override { return releaseReference(); }

    HRESULT SetOneShot(BOOL OneShot) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
    HRESULT SetBufferSamples(BOOL BufferThem) override;
    HRESULT SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) override;

    std::vector<Pin*> pins() override { return {&m_input, &m_output}; }
    void leaveGraph() override;

    // The graph's side. Connecting the source (the file at utf8Path) to the
    // input: picks the stream, opens its decoder, fixes the connected type.
    HRESULT connectUpstream(Pin& sourcePin, const std::string& utf8Path);
    HRESULT connectDownstream(Pin& rendererPin);
    bool hasUpstream() const { return m_upstream != nullptr; }
    // Streaming starts over from the first sample.
    HRESULT rewindUpstream();
    // On a streaming thread: delivers samples until the stream ends (S_OK),
    // stopping is asked (S_FALSE; the next call goes on from there) or
    // the stream cannot be decoded to its end (VFW_E_DECODE_FAILED, after
    // everything decodable).
    HRESULT stream(StreamControl& control);

private:
    ~SampleGrabberFilter() override;

    void deliver(double seconds, double duration, BYTE* data, long length);

    Pin m_input;
    Pin m_output;
    AM_MEDIA_TYPE m_requested;
    std::atomic<bool> m_oneShot{false};
    bool m_bufferSamples = false;

    std::mutex m_callbackLock; // the callback may be changed while streaming
    ISampleGrabberCB* m_callback = nullptr;
    long m_callbackMode = 0;
    MediaSample* m_sample = nullptr; // for SampleCB

    // A running stream holds a reference of its own, so leaving the graph
    // from inside a callback does not pull the decoder away under it.
    std::shared_ptr<GrabberUpstream> m_upstream;
};
