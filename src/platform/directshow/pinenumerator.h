// Enumerates a filter's pins as they were when the enumerator was made; it
// holds a reference to the filter.
#pragma once

#include <vector>

#include "platform/directshow/comobject.h"
#include "platform/directshow/dshow.h"

class FilterBase;
class Pin;

class PinEnumerator : public IEnumPins {
public:
    explicit PinEnumerator(FilterBase& filter);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    HRESULT Skip(ULONG cPins) override;
    HRESULT Reset() override;

private:
    ~PinEnumerator() override;

    RefCount m_refs;
    LiveObject m_live;
    FilterBase& m_filter;
    std::vector<Pin*> m_pins;
    size_t m_next = 0;
};
