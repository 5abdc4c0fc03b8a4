/*
 * Keeps a per-thread initialisation count, creates the four known classes by id, and supplies the
 * task allocator and the UTF-8 conversion used for file names. CoCreateInstance depends on
 * CoInitialize having run on the same thread. An object it makes reaches the caller only through
 * QueryInterface.
 */
#include "platform/directshow/com.h"

#include <cstdlib>

#include "platform/directshow/asyncreader.h"
#include "platform/directshow/comobject.h"
#include "platform/directshow/filtergraph.h"
#include "platform/directshow/nullrenderer.h"
#include "platform/directshow/samplegrabberfilter.h"

namespace {

thread_local int t_initialised = 0;

} // namespace

HRESULT CoInitialize(LPVOID pvReserved)
{
    if (pvReserved != nullptr)
        return E_INVALIDARG;
    return t_initialised++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_initialised > 0)
        --t_initialised;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (t_initialised == 0)
        return CO_E_NOTINITIALIZED;
    if (pUnkOuter != nullptr)
        return CLASS_E_NOAGGREGATION;
    // CLSCTX_ALL passes because its low two bits are set; CLSCTX_LOCAL_SERVER alone (0x4 & 0x3 =
    // 0) is refused.
    if ((dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
        return E_INVALIDARG;

    // Each cast names one interface because a class with several interfaces has several IUnknown
    // bases, which makes a direct conversion ambiguous.
    IUnknown* object = nullptr;
    if (rclsid == CLSID_FilterGraph)
        object = static_cast<IGraphBuilder*>(new (std::nothrow) FilterGraph());
    else if (rclsid == CLSID_AsyncReader)
        object = static_cast<IBaseFilter*>(new (std::nothrow) AsyncReader());
    else if (rclsid == CLSID_SampleGrabber)
        object = static_cast<IBaseFilter*>(new (std::nothrow) SampleGrabberFilter());
    else if (rclsid == CLSID_NullRenderer)
        object = static_cast<IBaseFilter*>(new (std::nothrow) NullRenderer());
    else
        return REGDB_E_CLASSNOTREG;
    if (object == nullptr)
        return E_OUTOFMEMORY;
    // On success the count goes from 1 to 2 and back to 1; when riid is not supported it drops
    // from 1 to 0 and the object is freed.
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release(); // the caller's reference, if any, is the one left
    return hr;
}

void* CoTaskMemAlloc(size_t cb)
{
    // malloc(0) may return null, which a caller would take for lack of memory.
    return std::malloc(cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv)
{
    std::free(pv);
}

bool wideToUtf8(const wchar_t* text, std::string& utf8)
{
    utf8.clear();
    if (text == nullptr)
        return false;
    for (const wchar_t* p = text; *p != 0; ++p) {
        uint32_t c = uint32_t(*p);
        // Surrogates are no characters in UTF-32. On failure utf8 may hold the part converted so
        // far.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example 0x20AC gives 0xE2, 0x82, 0xAC: the top 4 bits, then two groups of 6.
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | (c >> 18));
            utf8 += char(0x80 | ((c >> 12) & 0x3F));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}
