/*
 * Hands out the pointer, length and times that set last stored, without copying the bytes. The
 * grabber calls set before the callback to fill the sample and again afterwards to empty it.
 */
#include "platform/directshow/mediasample.h"

HRESULT MediaSample::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMediaSample)
        return answerInterface(static_cast<IMediaSample*>(this), ppvObject);
    return E_NOINTERFACE;
}

ULONG MediaSample::Release()
{
    // The count is kept in a local because members must not be read once the object is deleted.
    ULONG count = m_refs.release();
    if (count == 0)
        delete this;
    return count;
}

HRESULT MediaSample::GetPointer(BYTE** ppBuffer)
{
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = m_data;
    return S_OK;
}

HRESULT MediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    *pTimeStart = m_start;
    *pTimeEnd = m_end;
    return S_OK;
}

void MediaSample::set(BYTE* data, long length, REFERENCE_TIME start, REFERENCE_TIME end)
{
    m_data = data;
    m_length = length;
    m_start = start;
    m_end = end;
}
