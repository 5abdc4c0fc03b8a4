/*
 * Takes a filter's pins one by one and releases those facing the other way, so the pin returned
 * still carries the reference that Next put on it.
 */
#include "platform/directshow/firstpin.h"

IPin* firstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    if (filter == nullptr)
        return nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr)
        return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            found = pin;
        else
            pin->Release();
    }
    pins->Release();
    return found;
}
