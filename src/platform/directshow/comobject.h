// Pieces shared by the stand-in's COM objects (not part of the platform's
// interface).
#pragma once

#include <atomic>
#include <string>

#include "platform/directshow/com.h"

// A reference count that starts at one.
class RefCount {
public:
    ULONG add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after the release; 0 means the object is to be freed.
    ULONG release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<ULONG> m_count{1};
};

// Counts the stand-in's live objects (DirectShowLiveObjects); one member per
// object.
class LiveObject {
public:
    LiveObject();
    ~LiveObject();
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
};

// A wide string (UTF-32 on this platform) as UTF-8; false when it holds a
// value that is not a character.
bool wideToUtf8(const wchar_t* text, std::string& utf8);

// Answers *ppv = object after an AddRef, the usual end of QueryInterface.
template <typename Interface>
HRESULT answerInterface(Interface* object, void** ppv)
{
    object->AddRef();
    *ppv = object;
    return S_OK;
}
