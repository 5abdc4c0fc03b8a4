// The pin a client connects: the first of a filter's pins with the wanted
// direction, found through IEnumPins as on the platform.
#pragma once

#include "platform/directshow/dshow.h"

// With a reference the caller releases; null when there is none (or no
// filter).
IPin* firstPin(IBaseFilter* filter, PIN_DIRECTION wanted);
