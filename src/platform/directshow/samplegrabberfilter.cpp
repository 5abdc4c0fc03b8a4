/*
 * Decodes the source's file itself and passes 16-bit PCM or 24-bit RGB samples to the client's
 * callback. connectUpstream opens the file to suit the requested type, settles the connected type
 * and stores the chain in m_upstream; connectDownstream then passes that type on to the renderer.
 * stream reads, waits and delivers until it is stopped, ends or fails. A sample still waiting at a
 * stop stays in the chain for the next run, unless rewindUpstream drops it.
 */
#include "platform/directshow/samplegrabberfilter.h"

#include <algorithm>
#include <cmath>

#include "platform/directshow/mediasample.h"
#include "platform/directshow/standin.h"
#include "platform/directshow/streamcontrol.h"
#include "platform/media/mediasource.h"

// The splitter and decoder chain in front of a connected grabber, and where
// streaming is in it.
struct GrabberUpstream {
    MediaSource source;
    bool audio = false;
    int blockAlign = 0; // audio: bytes per frame
    int sampleRate = 0;
    int rowBytes = 0;          // video: bytes per row, padded to 4
    double frameSeconds = 0.0; // video: a frame's duration, 0 unknown
    std::vector<BYTE> picture; // video: the converted frame
    MediaPicture decoded;
    // A sample read but not yet delivered (streaming stopped in between).
    bool pending = false;
    double pendingSeconds = 0.0;
    double pendingDuration = 0.0;
    // Borrowed from the source's audio chunk or from picture, so the next read makes it stale.
    BYTE* pendingData = nullptr;
    long pendingLength = 0;
};

namespace {

// On failure the type still has no format block, so the callers can return without freeing it.
HRESULT formatBlock(AM_MEDIA_TYPE& type, const void* record, ULONG size)
{
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (type.pbFormat == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(type.pbFormat, record, size);
    type.cbFormat = size;
    return S_OK;
}

// Meant for failures only: kMediaOk would come out as E_FAIL, so the caller tests for it first.
HRESULT mapOpenResult(int result)
{
    switch (result) {
    case kMediaErrorOpen:
        return VFW_E_UNKNOWN_FILE_TYPE;
    case kMediaErrorNoStream:
        return VFW_E_CANNOT_CONNECT;
    case kMediaErrorNoDecoder:
        return VFW_E_NO_ACCEPTABLE_TYPES;
    case kMediaErrorMemory:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

} // namespace

// m_requested starts empty, which means no preference: without SetMediaType the grabber takes
// video, or audio if there is no video stream. The one MediaSample made here is reused for each
// SampleCB call.
SampleGrabberFilter::SampleGrabberFilter()
    : m_input(*this, PINDIR_INPUT),
      m_output(*this, PINDIR_OUTPUT),
      m_requested(),
      m_sample(new MediaSample())
{
}

SampleGrabberFilter::~SampleGrabberFilter()
{
    if (m_callback != nullptr)
        m_callback->Release();
    m_sample->Release();
    FreeMediaType(m_requested);
}

// IUnknown is inherited through two interfaces. It is answered through IBaseFilter each time,
// because COM clients compare IUnknown pointers to tell whether two interfaces belong to one
// object.
HRESULT SampleGrabberFilter::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter)
        return answerInterface(static_cast<IBaseFilter*>(this), ppvObject);
    if (riid == IID_ISampleGrabber)
        return answerInterface(static_cast<ISampleGrabber*>(this), ppvObject);
    return E_NOINTERFACE;
}

HRESULT SampleGrabberFilter::SetOneShot(BOOL OneShot)
{
    // stream tests this after each delivery; when set, the run ends as complete after one sample.
    m_oneShot = OneShot != FALSE;
    return S_OK;
}

// Used by the next connectUpstream; a connection already made keeps its type. Copying first keeps
// the old request if memory runs out.
HRESULT SampleGrabberFilter::SetMediaType(const AM_MEDIA_TYPE* pType)
{
    if (pType == nullptr)
        return E_POINTER;
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, pType);
    if (FAILED(hr))
        return hr;
    FreeMediaType(m_requested);
    m_requested = copy;
    return S_OK;
}

HRESULT SampleGrabberFilter::GetConnectedMediaType(AM_MEDIA_TYPE* pType)
{
    if (pType == nullptr)
        return E_POINTER;
    if (m_input.peer() == nullptr)
        return VFW_E_NOT_CONNECTED;
    return CopyMediaType(pType, &m_input.connectionType());
}

HRESULT SampleGrabberFilter::SetBufferSamples(BOOL BufferThem)
{
    // Kept for the record; samples reach the callback either way.
    m_bufferSamples = BufferThem != FALSE;
    return S_OK;
}

// Mode 0 selects SampleCB and mode 1 BufferCB. A null callback removes the current one.
HRESULT SampleGrabberFilter::SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback)
{
    if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1)
        return E_INVALIDARG;
    // Taken before the old reference is dropped, so setting the same object again cannot destroy
    // it.
    if (pCallback != nullptr)
        pCallback->AddRef();
    ISampleGrabberCB* previous;
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        previous = m_callback;
        m_callback = pCallback;
        m_callbackMode = WhichMethodToCallback;
    }
    // Released outside the lock, because this may run client code that calls SetCallback again,
    // and the mutex is not recursive. A delivery already under way holds its own reference, so the
    // old callback can still be running after this returns.
    if (previous != nullptr)
        previous->Release();
    return S_OK;
}

void SampleGrabberFilter::leaveGraph()
{
    FilterBase::leaveGraph();
    // A stream call in progress has its own shared pointer, so the chain lives until that call
    // returns.
    m_upstream.reset();
}

// Builds the chain and type in locals and changes the pins and m_upstream last, so a refused
// request leaves the grabber unconnected and free to try again.
HRESULT SampleGrabberFilter::connectUpstream(Pin& sourcePin, const std::string& utf8Path)
{
    if (m_input.peer() != nullptr || sourcePin.peer() != nullptr)
        return VFW_E_ALREADY_CONNECTED;

    const GUID& major = m_requested.majortype;
    const GUID& sub = m_requested.subtype;
    const GUID& format = m_requested.formattype;
    bool anyMajor = major == GUID_NULL;
    if (!anyMajor && major != MEDIATYPE_Audio && major != MEDIATYPE_Video)
        return VFW_E_NO_ACCEPTABLE_TYPES;

    // Damaged data is skipped; only a stream whose end cannot be decoded
    // fails (and aborts the graph, as a failing filter does).
    MediaSource::Options options;
    options.unavailableDecoders = DirectShowMissingDecoders();

    auto upstream = std::make_shared<GrabberUpstream>();
    // This starting value lets an audio-only request, which skips the video attempt, pass the test
    // for the audio one. With no major type requested, audio is tried only when there is no video
    // stream; other video failures, such as a missing decoder, are returned as they are.
    int opened = kMediaErrorNoStream;
    if (anyMajor || major == MEDIATYPE_Video) {
        opened = upstream->source.open(utf8Path, MediaKind::Video, 0, options);
        upstream->audio = false;
    }
    if (opened == kMediaErrorNoStream && (anyMajor || major == MEDIATYPE_Audio)) {
        opened = upstream->source.open(utf8Path, MediaKind::Audio, 0, options);
        upstream->audio = true;
    }
    if (opened != kMediaOk)
        return mapOpenResult(opened);
    const MediaStreamInfo& stream = upstream->source.stream();

    AM_MEDIA_TYPE type = AM_MEDIA_TYPE();
    if (upstream->audio) {
        if (sub != GUID_NULL && sub != MEDIASUBTYPE_PCM)
            return VFW_E_TYPE_NOT_ACCEPTED;
        int channels = stream.channels;
        int rate = stream.sampleRate;
        if (format == FORMAT_WaveFormatEx) {
            WAVEFORMATEX asked;
            // Sixteen bytes reach to the end of wBitsPerSample, the last field checked. cbSize may
            // be absent, so the struct is zeroed and the copy capped at its size.
            if (m_requested.pbFormat == nullptr || m_requested.cbFormat < 16)
                return VFW_E_TYPE_NOT_ACCEPTED;
            std::memset(&asked, 0, sizeof asked);
            std::memcpy(&asked, m_requested.pbFormat, std::min<size_t>(m_requested.cbFormat, sizeof asked));
            if (asked.wFormatTag != WAVE_FORMAT_PCM || asked.wBitsPerSample != 16 || asked.nChannels < 1 ||
                asked.nChannels > 8)
                return VFW_E_TYPE_NOT_ACCEPTED;
            // The requested channel count and rate replace the stream's own, and setAudioOutput is
            // asked to produce them.
            channels = asked.nChannels;
            rate = int(asked.nSamplesPerSec);
        } else if (format != GUID_NULL && format != FORMAT_None) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        channels = std::min(channels, 8);
        if (upstream->source.setAudioOutput(channels, rate) != kMediaOk)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Two bytes per channel: stereo at 44100 Hz gives 4 bytes per frame and 176400 bytes per
        // second.
        upstream->blockAlign = channels * 2;
        upstream->sampleRate = rate;

        WAVEFORMATEX wave;
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = WORD(channels);
        wave.nSamplesPerSec = DWORD(rate);
        wave.nBlockAlign = WORD(upstream->blockAlign);
        wave.nAvgBytesPerSec = DWORD(rate) * wave.nBlockAlign;
        wave.wBitsPerSample = 16;
        wave.cbSize = 0;
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.bFixedSizeSamples = TRUE;
        type.bTemporalCompression = FALSE;
        type.lSampleSize = ULONG(upstream->blockAlign);
        type.formattype = FORMAT_WaveFormatEx;
        HRESULT hr = formatBlock(type, &wave, sizeof wave);
        if (FAILED(hr))
            return hr;
    } else {
        if (sub != GUID_NULL && sub != MEDIASUBTYPE_RGB24)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // A requested negative height asks for top-down rows.
        bool topDown = false;
        if (format == FORMAT_VideoInfo && m_requested.pbFormat != nullptr &&
            m_requested.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            VIDEOINFOHEADER asked;
            std::memcpy(&asked, m_requested.pbFormat, sizeof asked);
            // Only the sign of the height is used; the picture size comes from the stream.
            topDown = asked.bmiHeader.biHeight < 0;
        } else if (format == FORMAT_VideoInfo2 && m_requested.pbFormat != nullptr &&
                   m_requested.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            VIDEOINFOHEADER2 asked;
            std::memcpy(&asked, m_requested.pbFormat, sizeof asked);
            topDown = asked.bmiHeader.biHeight < 0;
        }
        // Rows can be top-down without being asked for, so a client must read the sign of biHeight
        // in the connected type.
        topDown = topDown || DirectShowTopDownDecoders();
        int width = stream.width;
        int height = stream.height;
        PictureLayout layout = topDown ? PictureLayout::Bgr24TopDown : PictureLayout::Bgr24BottomUp;
        if (upstream->source.setPictureOutput(layout, width, height) != kMediaOk)
            return VFW_E_TYPE_NOT_ACCEPTED;
        upstream->rowBytes = MediaSource::minimumRowBytes(layout, width);
        // Sized once and refilled for each frame, so samples keep the length given in lSampleSize.
        // A 5 by 3 picture has 15-byte rows padded to 16, 48 bytes in all.
        upstream->picture.assign(size_t(upstream->rowBytes) * size_t(height), 0);
        upstream->frameSeconds = stream.frameRate > 0 ? 1.0 / stream.frameRate : 0.0;

        VIDEOINFOHEADER info;
        std::memset(&info, 0, sizeof info);
        info.rcSource = {0, 0, width, height};
        info.rcTarget = {0, 0, width, height};
        // In units of 100 ns: 25 frames per second gives 400000.
        info.AvgTimePerFrame = stream.frameRate > 0 ? REFERENCE_TIME(std::llround(1e7 / stream.frameRate)) : 0;
        // Capped to fit a DWORD: 1920 by 1080 at 120 frames per second would need 5971968000 bits
        // per second.
        info.dwBitRate =
            stream.frameRate > 0 ? DWORD(std::min(4294967295.0, upstream->picture.size() * 8.0 * stream.frameRate)) : 0;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = DWORD(upstream->picture.size());
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.bFixedSizeSamples = TRUE;
        type.bTemporalCompression = FALSE;
        type.lSampleSize = ULONG(upstream->picture.size());
        type.formattype = FORMAT_VideoInfo;
        HRESULT hr = formatBlock(type, &info, sizeof info);
        if (FAILED(hr))
            return hr;
    }

    HRESULT hr = m_input.connect(sourcePin, type);
    if (SUCCEEDED(hr))
        hr = sourcePin.connect(m_input, type);
    // Each pin has its own copy by now, so the local is freed on success and failure alike.
    FreeMediaType(type);
    if (FAILED(hr)) {
        // The first pin may have connected before the second failed, so both are reset.
        m_input.disconnect();
        sourcePin.disconnect();
        return hr;
    }
    m_upstream = upstream;
    return S_OK;
}

// Needs connectUpstream first, because the renderer is given the input pin's type unchanged.
HRESULT SampleGrabberFilter::connectDownstream(Pin& rendererPin)
{
    if (m_input.peer() == nullptr)
        return VFW_E_NOT_CONNECTED;
    if (m_output.peer() != nullptr || rendererPin.peer() != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = m_output.connect(rendererPin, m_input.connectionType());
    if (SUCCEEDED(hr))
        hr = rendererPin.connect(m_output, m_input.connectionType());
    if (FAILED(hr)) {
        m_output.disconnect();
        rendererPin.disconnect();
    }
    return hr;
}

HRESULT SampleGrabberFilter::rewindUpstream()
{
    if (m_upstream == nullptr)
        return S_OK;
    // The waiting sample belongs to the old position and would otherwise be delivered first after
    // the rewind. The chain has no lock, so this must not run while stream does.
    m_upstream->pending = false;
    int result = m_upstream->source.rewind();
    return result == kMediaOk ? S_OK : E_FAIL;
}

// Returns S_OK at the end of the data, after a one-shot sample or without a chain, S_FALSE when
// stopped, and an error when decoding fails.
HRESULT SampleGrabberFilter::stream(StreamControl& control)
{
    std::shared_ptr<GrabberUpstream> upstream = m_upstream;
    if (upstream == nullptr)
        return S_OK;
    GrabberUpstream& up = *upstream;
    for (;;) {
        if (control.stopRequested())
            return S_FALSE;
        // A sample left by a stopped run is delivered before anything new is read.
        if (!up.pending) {
            if (DirectShowCallFails(DirectShowCall::Decode))
                return VFW_E_DECODE_FAILED;
            int result;
            if (up.audio) {
                const uint8_t* data = nullptr;
                int frames = 0;
                result = up.source.readAudioChunk(&data, &frames, &up.pendingSeconds);
                if (result == kMediaOk) {
                    // The chunk stays valid until the source is next used.
                    up.pendingData = const_cast<BYTE*>(data);
                    // 1024 stereo frames at 44100 Hz make 4096 bytes lasting about 0.023 seconds.
                    up.pendingLength = long(frames) * up.blockAlign;
                    up.pendingDuration = double(frames) / up.sampleRate;
                }
            } else {
                result = up.source.readPicture(up.decoded);
                if (result == kMediaOk)
                    result = up.source.convertPicture(up.decoded, up.picture.data(), up.rowBytes);
                if (result == kMediaOk) {
                    up.pendingSeconds = up.decoded.seconds();
                    up.pendingData = up.picture.data();
                    up.pendingLength = long(up.picture.size());
                    up.pendingDuration = up.frameSeconds;
                }
            }
            if (result == kMediaEnd)
                return S_OK;
            if (result != kMediaOk)
                return VFW_E_DECODE_FAILED;
            // Set before the wait, so a stop during it keeps the sample.
            up.pending = true;
        }
        // The second test catches a stop that arrives just as the wait ends.
        if (!control.waitUntil(up.pendingSeconds) || control.stopRequested())
            return S_FALSE;
        // Cleared before delivery, so a run that ends here after one shot does not repeat the
        // sample next time.
        up.pending = false;
        deliver(up.pendingSeconds, up.pendingDuration, up.pendingData, up.pendingLength);
        if (m_oneShot)
            return S_OK;
    }
}

// Without a callback the sample is dropped and streaming goes on. The callback's result is
// ignored, so a client cannot end the run through it.
void SampleGrabberFilter::deliver(double seconds, double duration, BYTE* data, long length)
{
    ISampleGrabberCB* callback;
    long mode;
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        callback = m_callback;
        mode = m_callbackMode;
        // Taken under the lock, so SetCallback cannot release the object between reading the
        // pointer and calling it. The call itself runs unlocked and may use SetCallback.
        if (callback != nullptr)
            callback->AddRef();
    }
    if (callback == nullptr)
        return;
    if (mode == 1) {
        callback->BufferCB(seconds, data, length);
    } else {
        // Seconds become 100 ns units: 1.5 with a duration of 0.5 gives 15000000 to 20000000. An
        // unknown duration of 0 makes end equal start.
        REFERENCE_TIME start = REFERENCE_TIME(seconds * 1e7);
        REFERENCE_TIME end = start + REFERENCE_TIME(duration * 1e7);
        m_sample->set(data, length, start, end);
        callback->SampleCB(seconds, m_sample);
        // The buffer is reused by later reads, so a sample the client kept must no longer point to
        // it.
        m_sample->set(nullptr, 0, 0, 0);
    }
    callback->Release();
}
