/*
 * Sets up the single input pin, bound to this filter, and answers QueryInterface for IUnknown and
 * IBaseFilter only.
 */
#include "platform/directshow/nullrenderer.h"

NullRenderer::NullRenderer() : m_input(*this, PINDIR_INPUT) {}

HRESULT NullRenderer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter)
        return answerInterface(static_cast<IBaseFilter*>(this), ppvObject);
    return E_NOINTERFACE;
}
