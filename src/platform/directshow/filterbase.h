// What the stand-in's filters share: the reference count (also the count of
// their pins), the pin list, and membership of a graph. The graph is not
// counted by its filters (it holds them).
#pragma once

#include <string>
#include <vector>

#include "platform/directshow/comobject.h"
#include "platform/directshow/dshow.h"

class FilterGraph;
class Pin;

class FilterBase : public IBaseFilter {
public:
    HRESULT EnumPins(IEnumPins** ppEnum) override;

    ULONG addReference() { return m_refs.add(); }
    ULONG releaseReference();

    // The pins in enumeration order (inputs first).
    virtual std::vector<Pin*> pins() = 0;

    FilterGraph* graph() const { return m_graph; }
    const std::wstring& name() const { return m_name; }
    void joinGraph(FilterGraph* graph, const std::wstring& name);
    // Breaks every connection and forgets the graph.
    virtual void leaveGraph();

protected:
    FilterBase() = default;
    ~FilterBase() override = default;

private:
    RefCount m_refs;
    LiveObject m_live;
    FilterGraph* m_graph = nullptr;
    std::wstring m_name;
};
