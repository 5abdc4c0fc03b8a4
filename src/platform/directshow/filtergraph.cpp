/*
 * Links file source, sample grabber and null renderer into a chain and streams each connected
 * grabber on its own thread. Filters enter through AddFilter, Connect and Render join their pins
 * through connectPins, and Run starts the threads. These report to a shared StreamingState, on
 * which WaitForCompletion waits and to which Notify passes events. The chain may change only while
 * m_running is false, which is checked under m_controlLock. Calls that would join or wait for the
 * streaming threads are refused when made on one of them.
 */
#include "platform/directshow/filtergraph.h"

#include <new>

#include "platform/directshow/asyncreader.h"
#include "platform/directshow/filterbase.h"
#include "platform/directshow/nullrenderer.h"
#include "platform/directshow/pin.h"
#include "platform/directshow/samplegrabberfilter.h"
#include "platform/directshow/standin.h"
#include "platform/directshow/streamingstate.h"

namespace {

// The state of the run whose streaming thread this is, if any.
thread_local const StreamingState* t_streamingFor = nullptr;

// Body of a streaming thread. It holds the state by shared_ptr and owns a reference to the
// grabber, so both outlive a graph that is destroyed from inside a callback.
void streamGrabber(std::shared_ptr<StreamingState> state, SampleGrabberFilter* grabber)
{
    t_streamingFor = state.get();
    // A COM thread lets nothing escape: a picture or sound buffer the memory
    // can't hold ends the stream as an error, as a failed decode does.
    HRESULT result = E_OUTOFMEMORY;
    try {
        result = grabber->stream(*state);
    } catch (const std::bad_alloc&) {
    }
    // Reached after a normal end and after running out of memory alike, so the state hears of the
    // end of the stream in both cases.
    state->streamEnded(result);
    grabber->Release();
    t_streamingFor = nullptr;
}

} // namespace

FilterGraph::FilterGraph() : m_state(std::make_shared<StreamingState>()) {}

FilterGraph::~FilterGraph()
{
    // Released while running: stop first. Released from inside a callback
    // (on a streaming thread): that thread cannot be joined from itself; it
    // is left to finish on its own, holding what it still uses.
    m_state->requestStop();
    std::thread::id self = std::this_thread::get_id();
    for (std::thread& thread : m_threads) {
        if (thread.get_id() == self)
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
    m_state->endRun();
    // All filters leave before any is released: releasing in the same loop could free a filter
    // while a neighbour's pin still points to it.
    for (FilterBase* filter : m_filters)
        filter->leaveGraph();
    for (FilterBase* filter : m_filters)
        filter->releaseReference();
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    // IUnknown is answered through the same base as IGraphBuilder, so callers can compare IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
        return answerInterface(static_cast<IGraphBuilder*>(this), ppvObject);
    if (riid == IID_IMediaControl)
        return answerInterface(static_cast<IMediaControl*>(this), ppvObject);
    if (riid == IID_IMediaEvent)
        return answerInterface(static_cast<IMediaEvent*>(this), ppvObject);
    if (riid == IID_IMediaEventSink)
        return answerInterface(static_cast<IMediaEventSink*>(this), ppvObject);
    if (riid == IID_IMediaSeeking)
        return answerInterface(static_cast<IMediaSeeking*>(this), ppvObject);
    if (riid == IID_IMediaFilter)
        return answerInterface(static_cast<IMediaFilter*>(this), ppvObject);
    return E_NOINTERFACE;
}

ULONG FilterGraph::AddRef()
{
    return m_refs.add();
}

ULONG FilterGraph::Release()
{
    ULONG count = m_refs.release();
    if (count == 0)
        delete this;
    return count;
}

bool FilterGraph::onStreamingThread() const
{
    // Compares states, so a streaming thread of another graph counts as an outside thread here.
    return t_streamingFor == m_state.get();
}

HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName)
{
    if (pFilter == nullptr)
        return E_POINTER;
    // Only filters built on FilterBase are usable, because the graph needs their pin list and
    // membership.
    FilterBase* filter = dynamic_cast<FilterBase*>(pFilter);
    if (filter == nullptr)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_running)
        return VFW_E_WRONG_STATE;
    if (filter->graph() != nullptr)
        return E_INVALIDARG;
    // This reference is given back in the destructor, after the filter has left the graph.
    filter->addReference();
    filter->joinGraph(this, pName != nullptr ? pName : L"");
    m_filters.push_back(filter);
    return S_OK;
}

// Expects the caller to hold m_controlLock and to have found the graph stopped. The filter types
// on both ends choose the link: source to grabber, or grabber to renderer.
HRESULT FilterGraph::connectPins(Pin& out, Pin& in)
{
    if (out.direction() != PINDIR_OUTPUT || in.direction() != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (out.filter().graph() != this || in.filter().graph() != this)
        return VFW_E_NOT_IN_GRAPH;
    if (out.peer() != nullptr || in.peer() != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    auto* reader = dynamic_cast<AsyncReader*>(&out.filter());
    auto* grabberIn = dynamic_cast<SampleGrabberFilter*>(&in.filter());
    if (reader != nullptr && grabberIn != nullptr)
        return grabberIn->connectUpstream(out, reader->path());
    auto* grabberOut = dynamic_cast<SampleGrabberFilter*>(&out.filter());
    auto* renderer = dynamic_cast<NullRenderer*>(&in.filter());
    if (grabberOut != nullptr && renderer != nullptr)
        return grabberOut->connectDownstream(in);
    // No other chain can be built from the filters of this platform.
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn)
{
    if (ppinOut == nullptr || ppinIn == nullptr)
        return E_POINTER;
    Pin* out = dynamic_cast<Pin*>(ppinOut);
    Pin* in = dynamic_cast<Pin*>(ppinIn);
    if (out == nullptr || in == nullptr)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_running)
        return VFW_E_WRONG_STATE;
    return connectPins(*out, *in);
}

HRESULT FilterGraph::Render(IPin* ppinOut)
{
    if (ppinOut == nullptr)
        return E_POINTER;
    Pin* out = dynamic_cast<Pin*>(ppinOut);
    if (out == nullptr)
        return E_INVALIDARG;
    if (out->direction() != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_running)
        return VFW_E_WRONG_STATE;
    if (out->filter().graph() != this)
        return VFW_E_NOT_IN_GRAPH;
    if (out->peer() != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    // Only what a null renderer in the graph can take is renderable here.
    for (FilterBase* filter : m_filters) {
        auto* renderer = dynamic_cast<NullRenderer*>(filter);
        // Takes the first unconnected renderer in the order of adding, so two grabbers need two
        // renderers in the graph.
        if (renderer != nullptr && renderer->input().peer() == nullptr)
            return connectPins(*out, renderer->input());
    }
    return VFW_E_CANNOT_RENDER;
}

void FilterGraph::startStreaming()
{
    std::vector<SampleGrabberFilter*> grabbers;
    for (FilterBase* filter : m_filters) {
        auto* grabber = dynamic_cast<SampleGrabberFilter*>(filter);
        // A grabber without an upstream has nothing to stream; it gets no thread and is not
        // counted in beginRun.
        if (grabber != nullptr && grabber->hasUpstream())
            grabbers.push_back(grabber);
    }
    // The state learns the number of streams before the first thread starts, as a short stream
    // could end before the loop is done.
    m_state->beginRun(int(grabbers.size()));
    for (SampleGrabberFilter* grabber : grabbers) {
        grabber->AddRef(); // the thread's own, released when it ends
        m_threads.emplace_back(streamGrabber, m_state, grabber);
    }
    m_running = true;
}

void FilterGraph::stopStreaming()
{
    // The request must come before the joins, which would otherwise last until the streams end by
    // themselves. The caller holds m_controlLock meanwhile; Notify does not take it, so a callback
    // can still send an event.
    m_state->requestStop();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    m_state->endRun();
    m_running = false;
}

HRESULT FilterGraph::Run()
{
    // Tested before locking: Stop holds the lock while it joins, so a streaming thread waiting for
    // that lock would never finish.
    if (onStreamingThread())
        return VFW_E_WRONG_STATE;
    std::lock_guard<std::mutex> lock(m_controlLock);
    // m_running stays true after the streams have completed, until they are stopped. Run on a
    // completed graph therefore starts nothing without a Stop first.
    if (m_running)
        return S_OK;
    if (DirectShowCallFails(DirectShowCall::Run))
        return E_FAIL;
    startStreaming();
    return S_OK;
}

HRESULT FilterGraph::Stop()
{
    // From a streaming thread this would wait for itself.
    if (onStreamingThread())
        return VFW_E_WRONG_STATE;
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_running)
        stopStreaming();
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(long msTimeout, long* pEvCode)
{
    if (pEvCode == nullptr)
        return E_POINTER;
    *pEvCode = 0;
    if (onStreamingThread())
        return VFW_E_WRONG_STATE;
    // Waits without m_controlLock, so another thread can call Stop in the meantime.
    return m_state->waitForCompletion(msTimeout, pEvCode);
}

HRESULT FilterGraph::Notify(long EventCode, LONG_PTR /*EventParam1*/, LONG_PTR /*EventParam2*/)
{
    m_state->notify(EventCode);
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* /*pStop*/, DWORD dwStopFlags)
{
    if (DirectShowCallFails(DirectShowCall::SetPositions))
        return E_FAIL;
    // Only the low two bits tell the kind of positioning; flags of 0x5 count as absolute, since
    // 0x5 & 0x3 = 1.
    DWORD current = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stop = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (stop != AM_SEEKING_NoPositioning)
        return E_NOTIMPL;
    if (current == AM_SEEKING_NoPositioning)
        return S_OK;
    if (current != AM_SEEKING_AbsolutePositioning)
        return E_NOTIMPL;
    if (pCurrent == nullptr)
        return E_POINTER;
    if (*pCurrent != 0)
        return E_NOTIMPL;
    if (onStreamingThread())
        return VFW_E_WRONG_STATE;

    std::lock_guard<std::mutex> lock(m_controlLock);
    bool wasRunning = m_running;
    // The threads are joined before rewinding, so that no grabber is reading its upstream while it
    // is moved.
    if (wasRunning)
        stopStreaming();
    HRESULT hr = S_OK;
    for (FilterBase* filter : m_filters) {
        auto* grabber = dynamic_cast<SampleGrabberFilter*>(filter);
        if (grabber != nullptr) {
            HRESULT rewound = grabber->rewindUpstream();
            // A failure does not end the loop: the other grabbers are still rewound, and the last
            // failure is the one returned.
            if (FAILED(rewound))
                hr = rewound;
        }
    }
    // A graph that was running is restarted even when a rewind failed; one that was stopped stays
    // stopped.
    if (wasRunning)
        startStreaming();
    return hr;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* pClock)
{
    // pClock is only compared with null; no reference is kept, so the caller's clock need not
    // outlive the call.
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_running)
        return VFW_E_WRONG_STATE;
    // Any clock paces the streams to real time; none lets them run free.
    m_state->setClock(pClock != nullptr);
    return S_OK;
}
