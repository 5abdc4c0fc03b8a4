/*
 * Frees a filter with its last reference, lists its pins and ties it to a graph or releases it
 * from one.
 */
#include "platform/directshow/filterbase.h"

#include "platform/directshow/pin.h"
#include "platform/directshow/pinenumerator.h"

ULONG FilterBase::releaseReference()
{
    // Only this returned count may be used, since the object may be gone after the delete.
    ULONG count = m_refs.release();
    if (count == 0)
        delete this;
    return count;
}

HRESULT FilterBase::EnumPins(IEnumPins** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = new (std::nothrow) PinEnumerator(*this);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

void FilterBase::joinGraph(FilterGraph* graph, const std::wstring& name)
{
    m_graph = graph;
    m_name = name;
}

void FilterBase::leaveGraph()
{
    // The peer is disconnected first, while this pin can still lead to it.
    for (Pin* pin : pins()) {
        if (pin->peer() != nullptr)
            pin->peer()->disconnect();
        pin->disconnect();
    }
    m_graph = nullptr;
    m_name.clear();
}
