// Identifiers of the stand-in's classes, interfaces and media types. The
// values are this platform's own: each is "kiln" in the first field, a
// group in the second (1 class, 2 interface, 3 media type) and a number.
#include "platform/directshow/dshow.h"

// The last eight bytes are the same for each identifier built here, so the pair of group and
// number is what tells two of them apart. KILN_GUID(2, 4) and KILN_GUID(3, 4) differ in the second
// field alone. Repeating a pair within a group would make two names compare equal, and
// QueryInterface could then answer with the wrong interface.
#define KILN_GUID(group, number)                                                                                       \
    {                                                                                                                  \
        0x6b696c6eu, group, number,                                                                                    \
        {                                                                                                              \
            0x8a, 0x1e, 0x4b, 0x11, 0x90, 0x00, 0x00, 0x01                                                             \
        }                                                                                                              \
    }

// Cannot equal a KILN_GUID value, whose first field is not zero. The grabber reads it in a
// requested media type as no preference.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

const CLSID CLSID_FilterGraph = KILN_GUID(1, 1);
const CLSID CLSID_AsyncReader = KILN_GUID(1, 2);
const CLSID CLSID_SampleGrabber = KILN_GUID(1, 3);
const CLSID CLSID_NullRenderer = KILN_GUID(1, 4);

const IID IID_IUnknown = KILN_GUID(2, 1);
const IID IID_IBaseFilter = KILN_GUID(2, 2);
const IID IID_IEnumPins = KILN_GUID(2, 3);
const IID IID_IPin = KILN_GUID(2, 4);
const IID IID_IGraphBuilder = KILN_GUID(2, 5);
const IID IID_IFileSourceFilter = KILN_GUID(2, 6);
const IID IID_ISampleGrabber = KILN_GUID(2, 7);
const IID IID_ISampleGrabberCB = KILN_GUID(2, 8);
const IID IID_IMediaSample = KILN_GUID(2, 9);
const IID IID_IMediaSeeking = KILN_GUID(2, 10);
const IID IID_IMediaFilter = KILN_GUID(2, 11);
const IID IID_IMediaControl = KILN_GUID(2, 12);
const IID IID_IMediaEvent = KILN_GUID(2, 13);
const IID IID_IMediaEventSink = KILN_GUID(2, 14);
const IID IID_IReferenceClock = KILN_GUID(2, 15);

// Major types, subtypes and format types share one run of numbers, so a new one needs a number
// unused by all three kinds.
const GUID MEDIATYPE_Audio = KILN_GUID(3, 1);
const GUID MEDIATYPE_Video = KILN_GUID(3, 2);
const GUID MEDIASUBTYPE_PCM = KILN_GUID(3, 3);
const GUID MEDIASUBTYPE_RGB24 = KILN_GUID(3, 4);
const GUID FORMAT_None = KILN_GUID(3, 5);
const GUID FORMAT_WaveFormatEx = KILN_GUID(3, 6);
const GUID FORMAT_VideoInfo = KILN_GUID(3, 7);
const GUID FORMAT_VideoInfo2 = KILN_GUID(3, 8);
