/*
 * Keeps one end of a connection: the peer and a private copy of the agreed media type. Counting is
 * passed on to the owning filter, and a null peer is what marks the pin as unconnected.
 */
#include "platform/directshow/pin.h"

#include "platform/directshow/comobject.h"
#include "platform/directshow/filterbase.h"

Pin::Pin(FilterBase& filter, PIN_DIRECTION direction) : m_filter(filter), m_direction(direction), m_type() {}

Pin::~Pin()
{
    FreeMediaType(m_type);
}

HRESULT Pin::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPin)
        return answerInterface(static_cast<IPin*>(this), ppvObject);
    return E_NOINTERFACE;
}

ULONG Pin::AddRef()
{
    return m_filter.addReference();
}

ULONG Pin::Release()
{
    return m_filter.releaseReference();
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = m_direction;
    return S_OK;
}

HRESULT Pin::ConnectedTo(IPin** pPin)
{
    if (pPin == nullptr)
        return E_POINTER;
    *pPin = nullptr;
    if (m_peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    // The caller owns this reference, which in effect holds the peer's filter.
    m_peer->AddRef();
    *pPin = m_peer;
    return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    // Leaves an empty type, so a caller that frees it regardless does no harm.
    if (m_peer == nullptr) {
        *pmt = AM_MEDIA_TYPE();
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_type);
}

HRESULT Pin::connect(Pin& peer, const AM_MEDIA_TYPE& type)
{
    // The copy is made before the old type is freed, so a failure leaves the pin as it was. This
    // sets one end only; the caller must connect the peer too.
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, &type);
    if (FAILED(hr))
        return hr;
    FreeMediaType(m_type);
    m_type = copy;
    m_peer = &peer;
    return S_OK;
}

void Pin::disconnect()
{
    m_peer = nullptr;
    FreeMediaType(m_type);
    m_type = AM_MEDIA_TYPE();
}
