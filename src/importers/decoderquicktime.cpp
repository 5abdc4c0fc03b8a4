/*
 * Opens a movie with QuickTime, pulls its sound as 16-bit PCM from an audio extraction session and
 * gets its pictures by drawing them into an offscreen GWorld. open must succeed before either
 * decode call, since both work from the movie and the sizes, buffers and output format it stores.
 * decodeAudio keeps its own resources in an Extraction, while decodeVideo steps from one video
 * sample time to the next and refills a single frame buffer. Both look at the quit flag before
 * each round and pass their results to m_listener.
 */
#include "importers/decoderquicktime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <wx/translation.h>

#include "core/jobcheck.h"
#include "importers/rgbrows.h"

namespace {

// The scale is the number of time units in a second: value 300 at scale 600 is 0.5 s, or 5,000,000
// units of 100 ns. A scale of 0 or less gives time 0 instead of a division by zero.
int64_t timeIn100ns(double value, double scale)
{
    return scale > 0 ? secondsTo100ns(value / scale) : 0;
}

// What one audio extraction holds; released on every way out.
struct Extraction {
    // A null member was never acquired, so decodeAudio can return at any step and the destructor
    // releases just what exists by then.
    MovieAudioExtractionRef session = nullptr;
    SoundDescriptionHandle description = nullptr;
    AudioChannelLayout* layout = nullptr;
    AudioBufferList* buffers = nullptr;

    ~Extraction()
    {
        // The sample memory hangs off the buffer list, so it has to go before the list itself.
        if (buffers != nullptr)
            std::free(buffers->mBuffers[0].mData);
        std::free(buffers);
        std::free(layout);
        if (description != nullptr)
            DisposeHandle(reinterpret_cast<Handle>(description));
        if (session != nullptr)
            MovieAudioExtractionEnd(session);
    }
};

} // namespace

DecoderQuickTime::DecoderQuickTime(SessionEventHandler& eventHandler) : Decoder(eventHandler) {}

DecoderQuickTime::~DecoderQuickTime()
{
    close();
    m_frameBuffer.reset();
}

// Each pointer is cleared once disposed of, so a second call, such as the destructor's after an
// explicit close, does nothing.
void DecoderQuickTime::close()
{
    if (m_offscreen != nullptr) {
        // The movie still draws into the offscreen picture; it gets back the port and device saved
        // in open before that picture is disposed of. open saves them before it creates
        // m_offscreen, so they are set whenever it is not null.
        if (m_movie != nullptr)
            SetMovieGWorld(m_movie, m_savedPort, m_savedDevice);
        DisposeGWorld(m_offscreen);
        m_offscreen = nullptr;
    }
    if (m_movie != nullptr) {
        DisposeMovie(m_movie);
        m_movie = nullptr;
    }
}

int DecoderQuickTime::open(const wxString& path, int channels, int sampleRate)
{
    CFStringRef location = CFStringCreateWithCString(kCFAllocatorDefault, path.utf8_str(), kCFStringEncodingUTF8);
    if (location == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get utf-8 path"), QUICKTIME_ERR_PATH);

    // The property list holds only the addresses of location and active, so both must live until
    // NewMovieFromProperties returns. location is released right after, whether or not the movie
    // opened.
    Boolean active = true;
    QTNewMoviePropertyElement properties[2] = {};
    properties[0].propClass = kQTPropertyClass_DataLocation;
    properties[0].propID = kQTDataLocationPropertyID_CFStringNativePath;
    properties[0].propValueSize = sizeof location;
    properties[0].propValueAddress = &location;
    properties[1].propClass = kQTPropertyClass_NewMovieProperty;
    properties[1].propID = kQTNewMoviePropertyID_Active;
    properties[1].propValueSize = sizeof active;
    properties[1].propValueAddress = &active;
    const OSStatus opened = NewMovieFromProperties(2, properties, 0, nullptr, &m_movie);
    CFRelease(location);
    if (opened != noErr) {
        const int code =
            postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't open movie"), QUICKTIME_ERR_OPEN_MOVIE);
        // The platform doesn't say why; a file gone or unreadable is told.
        const wxString unreadable = unreadableInput(path);
        if (!unreadable.empty())
            postLogError(m_eventHandler.get(), unreadable);
        return code;
    }

    GetMovieNaturalBoundsRect(m_movie, &m_naturalBounds);
    GetMovieBox(m_movie, &m_movieBox);
    // The port and device have to be read before SetMovieGWorld below replaces them, as close
    // restores them.
    GetMovieGWorld(m_movie, &m_savedPort, &m_savedDevice);

    // The offscreen picture has 4 bytes per pixel in ARGB order, the layout decodeVideo hands to
    // argbRowToRgb. If this fails, m_movie stays open until close disposes of it.
    if (QTNewGWorld(&m_offscreen, k32ARGBPixelFormat, &m_movieBox, nullptr, nullptr, 0) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't create custom GWorld"), QUICKTIME_ERR_GWORLD);
    SetMovieGWorld(m_movie, m_offscreen, nullptr);

    // Frames are delivered at the size of the natural bounds, not of the movie box, in rows
    // without padding.
    const int width = m_naturalBounds.right - m_naturalBounds.left;
    const int height = m_naturalBounds.bottom - m_naturalBounds.top;
    m_stride = width * 3;
    // Zero-filled: a movie box smaller than the natural bounds leaves the
    // part of the frame outside it black.
    m_frameBuffer.reset(new uint8_t[static_cast<size_t>(std::max(0, m_stride)) * std::max(0, height)]());

    // A video track without frames has nothing at time 0 either: drawing it
    // would deliver the empty offscreen picture as a frame of the movie.
    const OSType videoType = VideoMediaType;
    // -1 stands for no sample found. nextTimeEdgeOK lets a sample that starts exactly at time 0
    // count; without it the search would look past it.
    TimeValue first = -1;
    GetMovieNextInterestingTime(m_movie, nextTimeStep | nextTimeEdgeOK, 1, &videoType, 0, 0, &first, nullptr);
    // An error in the search is not taken for a movie without pictures: decodeVideo then still
    // tries time 0 instead of ending quietly with no frame.
    m_hasPictures = first != -1 || GetMoviesError() != noErr;

    // QuickTime counts tracks from 1, so this asks whether there is at least one track with sound.
    m_hasAudio = m_audioExpected && GetMovieIndTrackType(m_movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic) != nullptr;
    m_channels = channels;
    m_sampleRate = sampleRate;
    return 0;
}

bool DecoderQuickTime::pictureSize(int* width, int* height) const
{
    // The test is for an open movie, not for a positive size. After close it fails, although
    // m_naturalBounds still holds the old values.
    if (m_movie == nullptr)
        return false;
    *width = m_naturalBounds.right - m_naturalBounds.left;
    *height = m_naturalBounds.bottom - m_naturalBounds.top;
    return true;
}

int DecoderQuickTime::decodeAudio(int track, const std::atomic<bool>* quit)
{
    // Every return below, early or not, releases what has been acquired through this object's
    // destructor.
    Extraction extraction;
    if (MovieAudioExtractionBegin(m_movie, 0, &extraction.session) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't open audio extraction session"),
                           QUICKTIME_ERR_EXTRACTION);

    // With discrete channels off, the session mixes the sound down to the channel layout set
    // further below.
    Boolean discrete = false;
    if (MovieAudioExtractionSetProperty(extraction.session, kQTPropertyClass_MovieAudioExtraction_Movie,
                                        kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete, sizeof discrete,
                                        &discrete) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't enable mixdown"), QUICKTIME_ERR_MIXDOWN);

    // The caller counts tracks from 0 and QuickTime from 1, so track 0 is index 1. The track
    // serves only to read the source format; the extraction session was begun on the movie as a
    // whole.
    Track audioTrack = GetMovieIndTrackType(m_movie, track + 1, AudioMediaCharacteristic, movieTrackCharacteristic);
    if (audioTrack == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get the audio track"),
                           QUICKTIME_ERR_AUDIO_TRACK);
    Media media = GetTrackMedia(audioTrack);
    if (media == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get the audio track media"),
                           QUICKTIME_ERR_AUDIO_MEDIA);

    // The handle starts empty, and GetMediaSampleDescription resizes it to fit the description.
    extraction.description = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
    GetMediaSampleDescription(media, track + 1, reinterpret_cast<SampleDescriptionHandle>(extraction.description));

    // A channel layout ends in an array of varying length, so its size is asked for before the
    // memory is allocated.
    ByteCount layoutSize = 0;
    if (QTSoundDescriptionGetPropertyInfo(extraction.description, kQTPropertyClass_SoundDescription,
                                          kQTSoundDescriptionPropertyID_AudioChannelLayout, nullptr, &layoutSize,
                                          nullptr) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get channel layout size"),
                           QUICKTIME_ERR_LAYOUT_SIZE);
    // At least 1 byte is asked for because calloc may return null for a size of 0, which would
    // look like a failed allocation.
    extraction.layout = static_cast<AudioChannelLayout*>(std::calloc(1, std::max<ByteCount>(layoutSize, 1)));
    if (extraction.layout == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't allocate the channel layout"),
                           QUICKTIME_ERR_LAYOUT_ALLOCATE);
    if (QTSoundDescriptionGetProperty(extraction.description, kQTPropertyClass_SoundDescription,
                                      kQTSoundDescriptionPropertyID_AudioChannelLayout, layoutSize, extraction.layout,
                                      nullptr) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get channel layout"), QUICKTIME_ERR_LAYOUT);

    AudioStreamBasicDescription source{};
    if (QTSoundDescriptionGetProperty(extraction.description, kQTPropertyClass_SoundDescription,
                                      kQTSoundDescriptionPropertyID_AudioStreamBasicDescription, sizeof source, &source,
                                      nullptr) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get stream basic description"),
                           QUICKTIME_ERR_STREAM_DESCRIPTION);

    // Samples are 16 bits, so a frame takes 2 bytes per channel: 2 for mono, 4 for stereo.
    const UInt32 bytesPerFrame = static_cast<UInt32>(m_channels) * 2;
    AudioStreamBasicDescription output{};
    output.mSampleRate = m_sampleRate;
    output.mFormatID = kAudioFormatLinearPCM;
    // Without the big-endian and non-interleaved flags, this asks for little-endian samples with
    // the channels interleaved.
    output.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    output.mBytesPerPacket = bytesPerFrame;
    // In linear PCM a packet is a single frame, which is why both byte counts are bytesPerFrame.
    output.mFramesPerPacket = 1;
    output.mBytesPerFrame = bytesPerFrame;
    output.mChannelsPerFrame = static_cast<UInt32>(m_channels);
    output.mBitsPerChannel = 16;
    if (MovieAudioExtractionSetProperty(extraction.session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                        kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                        sizeof output, &output) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set revised stream basic description"),
                           QUICKTIME_ERR_SET_DESCRIPTION);

    AudioChannelLayout outputLayout{};
    outputLayout.mChannelLayoutTag = m_channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo;
    if (MovieAudioExtractionSetProperty(extraction.session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                        kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout, sizeof outputLayout,
                                        &outputLayout) != noErr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't set revised channel layout"),
                           QUICKTIME_ERR_SET_LAYOUT);

    // Room for as many buffers as the source has channels (at least the one
    // that is used).
    const size_t listBytes = AudioBufferListByteSize(std::max<UInt32>(source.mChannelsPerFrame, 1));
    // The zero fill matters: mData stays null until its malloc below, so the Extraction destructor
    // can free it even if that malloc fails.
    extraction.buffers = static_cast<AudioBufferList*>(std::calloc(1, listBytes));
    if (extraction.buffers == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't allocate audio buffer list"),
                           QUICKTIME_ERR_BUFFER_LIST);
    AudioBuffer& buffer = extraction.buffers->mBuffers[0];
    // Interleaved output needs just one buffer, which holds all channels.
    extraction.buffers->mNumberBuffers = 1;
    buffer.mNumberChannels = static_cast<UInt32>(m_channels);
    const UInt32 bufferBytes = bytesPerFrame * kFramesPerFill;
    buffer.mDataByteSize = bufferBytes;
    buffer.mData = std::malloc(bufferBytes);
    if (buffer.mData == nullptr)
        return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't allocate audio buffer"), QUICKTIME_ERR_BUFFER);

    // A requested quit ends the loop like the end of the sound does, and the method returns 0 in
    // both cases.
    while (!quitRequested(quit)) {
        // A short fill shrinks the byte size; every fill may use the whole
        // buffer again (a fill of 0 bytes would otherwise repeat forever).
        buffer.mDataByteSize = bufferBytes;
        // Goes in as the room in the buffer and comes back as the number of frames delivered, so
        // it is set anew for each fill.
        UInt32 frames = kFramesPerFill;
        UInt32 flags = 0;
        if (MovieAudioExtractionFillBuffer(extraction.session, &frames, extraction.buffers, &flags) != noErr)
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't fill audio buffer"), QUICKTIME_ERR_FILL);
        // Noted now but acted on only after the delivery below.
        const bool complete = (flags & kQTMovieAudioExtractionComplete) != 0;
        // The fill that completes may still carry the movie's last frames.
        if (frames > 0 && buffer.mDataByteSize > 0) {
            TimeRecord now{};
            if (MovieAudioExtractionGetProperty(extraction.session, kQTPropertyClass_MovieAudioExtraction_Movie,
                                                kQTMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof now, &now,
                                                nullptr) != noErr)
                return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't get the current time"),
                                   QUICKTIME_ERR_CURRENT_TIME);
            AudioFrame frame;
            frame.time = timeIn100ns(static_cast<double>(now.value), now.scale);
            // The byte size reported by the fill is capped at what was allocated, so the copy
            // can't read past the buffer.
            frame.size = static_cast<int>(std::min(buffer.mDataByteSize, bufferBytes));
            // Each frame gets memory of its own, because the next fill overwrites buffer.mData.
            frame.data.reset(new uint8_t[frame.size]);
            std::memcpy(frame.data.get(), buffer.mData, static_cast<size_t>(frame.size));
            if (m_listener != nullptr)
                m_listener->DecoderListener_onAudioFrameReady(frame);
        }
        if (complete)
            break;
    }
    return 0;
}

int DecoderQuickTime::decodeVideo(const std::atomic<bool>* quit)
{
    const TimeScale scale = GetMovieTimeScale(m_movie);
    const int width = m_naturalBounds.right - m_naturalBounds.left;
    const int height = m_naturalBounds.bottom - m_naturalBounds.top;
    // The offscreen picture has the movie box's size: copy only what it holds.
    const int copyWidth = std::min(width, m_movieBox.right - m_movieBox.left);
    // With natural bounds of 640 x 480 and a movie box of 320 x 240, 320 x 240 pixels go to the
    // top left of the frame. A box of 800 x 600 is cut to 640 x 480.
    const int copyHeight = std::min(height, m_movieBox.bottom - m_movieBox.top);
    const OSType videoType = VideoMediaType;

    // Starting at -1 skips the loop, so a movie without pictures ends with 0 and no frame
    // delivered.
    TimeValue current = m_hasPictures ? 0 : -1;
    while (current != -1 && !quitRequested(quit)) {
        // The order matters: the time is set first, UpdateMovie marks the picture for redrawing,
        // and MoviesTask does the drawing into the offscreen picture.
        SetMovieTimeValue(m_movie, current);
        UpdateMovie(m_movie);
        MoviesTask(m_movie, 0);
        // A frame that cannot be drawn would be delivered as whatever the
        // picture held before.
        if (GetMoviesError() != noErr)
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't draw frame"), QUICKTIME_ERR_DRAW);

        PixMapHandle pixels = GetGWorldPixMap(m_offscreen);
        // The base address holds only while the pixels are locked, so it is fetched anew for each
        // frame and not used after UnlockPixels.
        if (!LockPixels(pixels))
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't lock pixels"), QUICKTIME_ERR_LOCK_PIXELS);
        const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixels));
        // Offscreen rows may be longer than width * 4 bytes, so the source steps by rowBytes while
        // the output steps by m_stride.
        const long rowBytes = QTGetPixMapHandleRowBytes(pixels);
        uint8_t* out = m_frameBuffer.get();
        for (int y = 0; y < copyHeight; ++y) {
            const uint8_t* in = base + static_cast<ptrdiff_t>(y) * rowBytes;
            argbRowToRgb(in, out + static_cast<ptrdiff_t>(y) * m_stride, copyWidth);
        }
        UnlockPixels(pixels);

        // The pixels are already unlocked here, since the listener reads the copy in
        // m_frameBuffer. The next round overwrites that copy, so the listener must be done with it
        // or have copied it on return.
        if (m_listener != nullptr)
            m_listener->DecoderListener_onVideoFrameReady(out, width, height, m_stride,
                                                          timeIn100ns(static_cast<double>(current), scale));

        // Without nextTimeEdgeOK the search starts after the current sample; with it, the same
        // frame would be found again and the loop would not advance. next stays -1 when nothing
        // follows.
        TimeValue next = -1;
        GetMovieNextInterestingTime(m_movie, nextTimeStep, 1, &videoType, current, 0, &next, nullptr);
        // -1 with an error is a movie whose remaining frames cannot be
        // decoded, not its end.
        if (GetMoviesError() != noErr)
            return postFailure(m_eventHandler.get(), wxTRANSLATE("Couldn't find the next frame"),
                               QUICKTIME_ERR_NEXT_FRAME);
        current = next;
    }
    return 0;
}
