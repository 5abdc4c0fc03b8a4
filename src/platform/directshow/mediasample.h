// The sample handed to ISampleGrabberCB::SampleCB: a view of the grabber's
// current buffer, valid during the call.
#pragma once

#include "platform/directshow/comobject.h"
#include "platform/directshow/dshow.h"

// A reference keeps this object alive but not the bytes it points to. After the callback the
// grabber clears it, so a client that kept it reads a null pointer and length 0.
class MediaSample : public IMediaSample {
public:
    MediaSample() = default;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override { return m_refs.add(); }
    ULONG Release() override;

    HRESULT GetPointer(BYTE** ppBuffer) override;
    // Same as GetActualDataLength, since the view has no spare room.
    long GetSize() override { return m_length; }
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    long GetActualDataLength() override { return m_length; }

    void set(BYTE* data, long length, REFERENCE_TIME start, REFERENCE_TIME end);

private:
    ~MediaSample() override = default;

    RefCount m_refs;
    LiveObject m_live;
    // Borrowed, so not freed here.
    BYTE* m_data = nullptr;
    long m_length = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_end = 0;
};
