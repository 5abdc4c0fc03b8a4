// The DirectShow stand-in: a filter graph with a file source, a sample
// grabber and a null renderer, decoding with FFmpeg. Our own small version of
// the names a DirectShow client uses, with the behaviour it relies on:
//
// - CoCreateInstance makes CLSID_FilterGraph, CLSID_AsyncReader,
//   CLSID_SampleGrabber and CLSID_NullRenderer.
// - The file source (IFileSourceFilter::Load) shows one output pin once a
//   file is loaded. IGraphBuilder::Connect from that pin to a sample
//   grabber's input inserts the splitter and decoder: it takes the file's
//   first stream of the grabber's requested major type, and fails when the
//   file has none or its decoder is missing (see standin.h). Audio connects
//   as 16-bit PCM with the channels and rate of the requested WAVEFORMATEX
//   (the stream's own without one); video as RGB24 in a VIDEOINFOHEADER,
//   bottom-up rows padded to 4 bytes, or top-down when the requested
//   VIDEOINFOHEADER has a negative biHeight.
// - Render on the grabber's output pin connects it to a null renderer in
//   the graph.
// - IMediaControl::Run streams on a thread of the graph, one per grabber:
//   each decoded block or frame reaches ISampleGrabberCB::BufferCB (or
//   SampleCB) with its time in seconds. With the graph's clock (the default)
//   samples are paced to real time; SetSyncSource(NULL) streams as fast as
//   decoding allows. Stop joins the threads; Run again goes on from where
//   streaming stopped; SetPositions to 0 starts over.
// - Damaged data is skipped and streaming goes on (see the media source).
// - IMediaEvent::WaitForCompletion ends with EC_COMPLETE at the end of every
//   stream, EC_ERRORABORT when a stream's end cannot be decoded (after every
//   sample decodable before it) or reading fails, and EC_USERABORT (or
//   EC_ERRORABORT) sent through IMediaEventSink::Notify, which may be called
//   from inside a callback. After an abort no new sample is started.
#pragma once

#include "platform/directshow/com.h"

typedef LONGLONG REFERENCE_TIME; // 100-ns units

// --- Records -----------------------------------------------------------------

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes of extra format data after the record
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 1;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom row first; negative: top row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

constexpr DWORD BI_RGB = 0;

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 is 112 bytes");

// A media type. pbFormat (cbFormat bytes, from CoTaskMemAlloc) belongs to
// the record: whoever receives one frees it with FreeMediaType.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// Frees the format block, releases pUnk and clears both.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// *pmtTarget = a deep copy of *pmtSource (a format block of its own).
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);

extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID FORMAT_None;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_VideoInfo2;

// --- Classes and interfaces --------------------------------------------------

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AsyncReader;
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;

extern const IID IID_IBaseFilter;
extern const IID IID_IEnumPins;
extern const IID IID_IPin;
extern const IID IID_IGraphBuilder;
extern const IID IID_IFileSourceFilter;
extern const IID IID_ISampleGrabber;
extern const IID IID_ISampleGrabberCB;
extern const IID IID_IMediaSample;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaFilter;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaEventSink;
extern const IID IID_IReferenceClock;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IPin : public IUnknown {
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    // The pin this one is connected to, with a reference; VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    // A copy of the connection's media type; VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
};

struct IEnumPins : public IUnknown {
    // Up to cPins pins, each with a reference; S_FALSE when fewer were left.
    // pcFetched may be null only when cPins is 1.
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
};

struct IBaseFilter : public IUnknown {
    // The filter's pins in order: inputs first, then outputs.
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
};

struct IReferenceClock : public IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
};

struct IMediaFilter : public IUnknown {
    // NULL: no clock, stream as fast as possible.
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
};

struct IGraphBuilder : public IUnknown {
    // Adds a filter (a reference is kept) under a name; VFW_E_... when it
    // is in a graph already.
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT Render(IPin* ppinOut) = 0;
};

struct IFileSourceFilter : public IUnknown {
    // pmt is ignored: the type is found when the source is connected.
    virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
};

struct IMediaSample : public IUnknown {
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    virtual long GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual long GetActualDataLength() = 0;
};

struct ISampleGrabberCB : public IUnknown {
    // Called on the graph's streaming thread for every sample (mode 0).
    virtual HRESULT SampleCB(double SampleTime, IMediaSample* pSample) = 0;
    // Called on the graph's streaming thread for every sample (mode 1); the
    // buffer is valid during the call only.
    virtual HRESULT BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) = 0;
};

struct ISampleGrabber : public IUnknown {
    // TRUE: the stream ends after the first sample.
    virtual HRESULT SetOneShot(BOOL OneShot) = 0;
    // The type the input pin will accept; set before connecting.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
    // A copy of the input connection's type (free with FreeMediaType).
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;
    // The callback (a reference is kept) and which of its methods is called:
    // 0 SampleCB, 1 BufferCB. NULL removes it.
    virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) = 0;
};

// Seeking flags: the positioning kind in the low bits.
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;

struct IMediaSeeking : public IUnknown {
    // Positions in 100-ns units. Supported: the current position set to 0
    // (absolute), and no change of either position; E_NOTIMPL otherwise.
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;
};

struct IMediaControl : public IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
};

constexpr long INFINITE = 0xFFFFFFFF;

constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;

struct IMediaEvent : public IUnknown {
    // Waits until the running graph completes or aborts and answers the
    // event code: S_OK; E_ABORT when msTimeout (ms, INFINITE: no limit)
    // passed first; VFW_E_WRONG_STATE when the graph is not running.
    virtual HRESULT WaitForCompletion(long msTimeout, long* pEvCode) = 0;
};

struct IMediaEventSink : public IUnknown {
    virtual HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

// --- Results -----------------------------------------------------------------

constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = HRESULT(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = HRESULT(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = HRESULT(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = HRESULT(0x80040204u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = HRESULT(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = HRESULT(0x80040218u);
constexpr HRESULT VFW_E_WRONG_STATE = HRESULT(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = HRESULT(0x8004022Au);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = HRESULT(0x80040240u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = HRESULT(0x8004025Fu);
constexpr HRESULT VFW_E_DECODE_FAILED = HRESULT(0x80040270u);
