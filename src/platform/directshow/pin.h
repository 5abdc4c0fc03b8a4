// A pin of one of the stand-in's filters. It has no count of its own: a
// reference to a pin is a reference to its filter, so a pin lives as long
// as its filter.
#pragma once

#include "platform/directshow/dshow.h"

class FilterBase;

class Pin : public IPin {
public:
    Pin(FilterBase& filter, PIN_DIRECTION direction);
    ~Pin() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT ConnectedTo(IPin** pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;

    FilterBase& filter() const { return m_filter; }
    PIN_DIRECTION direction() const { return m_direction; }
    Pin* peer() const { return m_peer; }
    const AM_MEDIA_TYPE& connectionType() const { return m_type; }

    // Both ends are set by the graph; the type is copied.
    HRESULT connect(Pin& peer, const AM_MEDIA_TYPE& type);
    void disconnect();

private:
    FilterBase& m_filter;
    PIN_DIRECTION m_direction;
    Pin* m_peer = nullptr; // not counted: both filters are held by the graph
    AM_MEDIA_TYPE m_type;
};
