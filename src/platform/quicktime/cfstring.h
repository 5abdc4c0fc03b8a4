// The record behind a CFStringRef.
#pragma once

#include <atomic>
#include <string>

#include "platform/quicktime/quicktime.h"

struct QTCFString {
    std::string utf8;
    std::atomic<int> refs{1};
};

// The UTF-8 text of a live string; null for anything else.
const std::string* stringOf(CFStringRef string);
