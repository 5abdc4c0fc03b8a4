/*
 * Frees and deep-copies media types, in which the format block belongs to the holder and pUnk is a
 * counted reference.
 */
#include "platform/directshow/dshow.h"

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat != nullptr)
        CoTaskMemFree(mt.pbFormat);
    // Cleared so that freeing the same type twice does no harm.
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    mt.pUnk = nullptr;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    if (pmtTarget == nullptr || pmtSource == nullptr)
        return E_POINTER;
    if (pmtTarget == pmtSource)
        return S_OK;
    // Built in a local so that a failed allocation leaves the target untouched. The target's old
    // contents are overwritten, not freed.
    AM_MEDIA_TYPE copy = *pmtSource;
    copy.pbFormat = nullptr;
    copy.cbFormat = 0;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != nullptr) {
        copy.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (copy.pbFormat == nullptr)
            return E_OUTOFMEMORY;
        std::memcpy(copy.pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
        copy.cbFormat = pmtSource->cbFormat;
    }
    if (copy.pUnk != nullptr)
        copy.pUnk->AddRef();
    *pmtTarget = copy;
    return S_OK;
}
