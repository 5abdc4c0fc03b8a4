// The filter graph manager: holds the filters added to it, connects pins
// (putting the decoder chain in front of a sample grabber), runs one
// streaming thread per connected grabber and reports how a run ended.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/directshow/comobject.h"
#include "platform/directshow/dshow.h"

class FilterBase;
class Pin;
class StreamingState;

class FilterGraph : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEvent,
                    public IMediaEventSink,
                    public IMediaSeeking,
                    public IMediaFilter {
public:
    FilterGraph();

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IGraphBuilder
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Render(IPin* ppinOut) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Stop() override;

    // IMediaEvent
    HRESULT WaitForCompletion(long msTimeout, long* pEvCode) override;

    // IMediaEventSink
    HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;

    // IMediaFilter
    HRESULT SetSyncSource(IReferenceClock* pClock) override;

private:
    ~FilterGraph() override;

    bool onStreamingThread() const;
    HRESULT connectPins(Pin& out, Pin& in);
    void startStreaming();
    void stopStreaming();

    RefCount m_refs;
    LiveObject m_live;
    std::mutex m_controlLock;           // one client call at a time changes the graph
    std::vector<FilterBase*> m_filters; // counted
    std::shared_ptr<StreamingState> m_state;
    std::vector<std::thread> m_threads;
    bool m_running = false;
};
