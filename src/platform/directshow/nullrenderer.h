// The null renderer: one input pin that takes whatever reaches it.
#pragma once

#include <vector>

#include "platform/directshow/filterbase.h"
#include "platform/directshow/pin.h"

class NullRenderer : public FilterBase {
public:
    NullRenderer();

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return addReference(); }
    ULONG Release() override { return releaseReference(); }

    std::vector<Pin*> pins() override { return {&m_input}; }
    Pin& input() { return m_input; }

private:
    ~NullRenderer() override = default;

    Pin m_input;
};
