/*
 * Steps through a copy of the filter's pin list with one index, m_next, that Next and Skip advance
 * and Reset returns to zero. The list holds plain pointers, which stay valid because the filter is
 * referenced for the enumerator's whole life.
 */
#include "platform/directshow/pinenumerator.h"

#include "platform/directshow/filterbase.h"
#include "platform/directshow/pin.h"

PinEnumerator::PinEnumerator(FilterBase& filter) : m_filter(filter), m_pins(filter.pins())
{
    m_filter.addReference();
}

PinEnumerator::~PinEnumerator()
{
    m_filter.releaseReference();
}

HRESULT PinEnumerator::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IEnumPins)
        return answerInterface(static_cast<IEnumPins*>(this), ppvObject);
    return E_NOINTERFACE;
}

ULONG PinEnumerator::AddRef()
{
    return m_refs.add();
}

ULONG PinEnumerator::Release()
{
    ULONG count = m_refs.release();
    if (count == 0)
        delete this;
    return count;
}

HRESULT PinEnumerator::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched)
{
    // Without pcFetched a caller could not tell how many pins it got, so null is accepted only
    // when asking for one.
    if (ppPins == nullptr || (pcFetched == nullptr && cPins != 1))
        return E_POINTER;
    ULONG fetched = 0;
    while (fetched < cPins && m_next < m_pins.size()) {
        Pin* pin = m_pins[m_next++];
        pin->AddRef();
        ppPins[fetched++] = pin;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    // With two pins, Next(3) stores both and returns S_FALSE; the caller must still release them.
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG cPins)
{
    // Cannot wrap, since m_next stays at or below the size.
    size_t left = m_pins.size() - m_next;
    if (cPins > left) {
        m_next = m_pins.size();
        return S_FALSE;
    }
    m_next += cPins;
    return S_OK;
}

HRESULT PinEnumerator::Reset()
{
    m_next = 0;
    return S_OK;
}
