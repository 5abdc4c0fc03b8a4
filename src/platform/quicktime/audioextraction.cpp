/*
 * Hands out a movie's first audio stream as interleaved signed 16-bit PCM, pulled block by block
 * through a session. Begin opens a separate MediaSource on the movie's path and registers the
 * session; the other calls check the handle and pass the work to the record, until End unregisters
 * and deletes it. Output format, channel layout and the discrete switch are only stored when set.
 * The first fill or time change hands them to the source through start(), and from then on they
 * are read-only. The position is the source's own count of output frames, so fill, moveTo and the
 * CurrentTime property share one clock.
 */
#include "platform/quicktime/audioextraction.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/quicktime/movierecord.h"
#include "platform/quicktime/movietoolbox.h"
#include "platform/quicktime/objectregistry.h"
#include "platform/quicktime/sounddescription.h"
#include "platform/quicktime/standin.h"

namespace {

// FFmpeg's speaker bits for mono and stereo.
constexpr uint64_t kFrontCentre = 0x4;
constexpr uint64_t kFrontLeftRight = 0x3;

// Describes packed PCM in which one packet is one frame. Leaving out the float, big-endian and
// non-interleaved flags is what makes it little-endian interleaved integers; stereo gives 4 bytes
// per frame.
AudioStreamBasicDescription pcmFormat(double rate, int channels)
{
    AudioStreamBasicDescription format;
    std::memset(&format, 0, sizeof format);
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = UInt32(channels * 2);
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = UInt32(channels * 2);
    format.mChannelsPerFrame = UInt32(channels);
    format.mBitsPerChannel = 16;
    return format;
}

// The only output the stand-in makes: signed 16-bit little-endian,
// interleaved, 1 to 8 channels, a sensible rate.
bool supportedOutput(const AudioStreamBasicDescription& format)
{
    // Each of these flags alone rules a format out. The packed flag isn't demanded, because the
    // byte counts checked below already leave no room for padding: 6 channels must have exactly 12
    // bytes per frame.
    const UInt32 unsupported = kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsNonInterleaved;
    UInt32 channels = format.mChannelsPerFrame;
    return format.mFormatID == kAudioFormatLinearPCM && (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 &&
           (format.mFormatFlags & unsupported) == 0 && format.mBitsPerChannel == 16 && channels >= 1 && channels <= 8 &&
           format.mBytesPerFrame == channels * 2 && format.mFramesPerPacket == 1 &&
           format.mBytesPerPacket == format.mBytesPerFrame && format.mSampleRate >= 1000 &&
           format.mSampleRate <= 768000;
}

bool supportedLayout(const AudioChannelLayout& layout)
{
    UInt32 tag = layout.mChannelLayoutTag;
    int channels = channelsOfLayout(layout);
    if (channels < 1 || channels > 8)
        return false;
    // A discrete-in-order tag carries its channel count in the low 16 bits, so only the high half
    // is compared. The count itself was limited to 1 to 8 above.
    return tag == kAudioChannelLayoutTag_Mono || tag == kAudioChannelLayoutTag_Stereo ||
           tag == kAudioChannelLayoutTag_UseChannelBitmap || tag == kAudioChannelLayoutTag_UseChannelDescriptions ||
           (tag & 0xFFFF0000u) == kAudioChannelLayoutTag_DiscreteInOrder;
}

// Turns a caller's handle into a record, or returns null. Callers answer null with
// GetMoviesError(), which is why a dead handle posts paramErr before returning.
MovieAudioExtractionRecord* readySession(MovieAudioExtractionRef session)
{
    if (movieToolboxReady() != noErr)
        return nullptr;
    if (!isLive<QtObjectKind::Extraction>(session)) {
        setMoviesError(paramErr);
        return nullptr;
    }
    return session;
}

} // namespace

OSStatus MovieAudioExtractionRecord::open(const std::string& utf8Path)
{
    // Ordinal 0 takes the first audio stream. A missing stream and a missing decoder get their own
    // codes; every other failure comes back as invalidMovie.
    int opened = audio.open(utf8Path, MediaKind::Audio, 0);
    if (opened == kMediaErrorNoStream)
        return invalidTrack;
    if (opened == kMediaErrorNoDecoder)
        return cantFindHandler;
    if (opened != kMediaOk)
        return invalidMovie;
    // Until told otherwise: the source's rate and channels, as 16-bit PCM.
    const MediaStreamInfo& stream = audio.stream();
    // A stream with more than 8 channels is cut to 8, the most supportedOutput accepts. With 10
    // channels the layout becomes discrete-in-order for 8, and since 8 differs from 10, start()
    // then maps output channel i from input channel i instead of mixing.
    int channels = std::min(8, stream.channels);
    format = pcmFormat(stream.sampleRate, channels);
    std::memset(&layout, 0, sizeof layout);
    layout.mChannelLayoutTag = channels == 1   ? UInt32(kAudioChannelLayoutTag_Mono)
                               : channels == 2 ? UInt32(kAudioChannelLayoutTag_Stereo)
                                               : UInt32(kAudioChannelLayoutTag_DiscreteInOrder) | UInt32(channels);
    return noErr;
}

OSStatus MovieAudioExtractionRecord::setProperty(QTPropertyClass propClass, QTPropertyID propID, ByteCount size,
                                                 const void* value)
{
    if (value == nullptr)
        return paramErr;
    if (propClass == kQTPropertyClass_MovieAudioExtraction_Movie) {
        if (propID == kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete) {
            if (size != sizeof(Boolean))
                return kQTPropertyBadValueSizeErr;
            // Once start() has configured the source, a later change to the stored value would no
            // longer reach it, so it is refused. The format and layout properties follow the same
            // rule.
            if (started)
                return kQTPropertyReadOnlyErr;
            discrete = *static_cast<const Boolean*>(value) != 0;
            return noErr;
        }
        if (propID == kQTMovieAudioExtractionMoviePropertyID_CurrentTime) {
            if (size != sizeof(TimeRecord))
                return kQTPropertyBadValueSizeErr;
            TimeRecord time;
            std::memcpy(&time, value, sizeof time);
            if (time.scale <= 0 || time.value < 0)
                return paramErr;
            // The target is counted in output frames, so the conversion must be fixed first.
            // Setting the time therefore also makes the format, layout and discrete properties
            // read-only.
            OSStatus err = start();
            if (err != noErr)
                return err;
            // Converts the time to whole output frames, rounding down: value 1 at scale 600 and
            // 44100 Hz is 73.5, so frame 73.
            return moveTo(time.value * int64_t(format.mSampleRate) / time.scale);
        }
        return kQTPropertyNotSupportedErr;
    }
    if (propClass == kQTPropertyClass_MovieAudioExtraction_Audio) {
        if (propID == kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription) {
            if (size != sizeof(AudioStreamBasicDescription))
                return kQTPropertyBadValueSizeErr;
            if (started)
                return kQTPropertyReadOnlyErr;
            AudioStreamBasicDescription asked;
            std::memcpy(&asked, value, sizeof asked);
            if (!supportedOutput(asked))
                return badFormat;
            // Only the format is replaced here, not the layout. A caller who changes the channel
            // count must set a matching layout too, in either order, because start() compares the
            // two and returns badFormat when they differ.
            format = asked;
            return noErr;
        }
        if (propID == kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout) {
            // The layout is variable in length: the descriptions at its end may be absent or more
            // than the struct holds.
            if (size < offsetof(AudioChannelLayout, mChannelDescriptions) || size > 4096)
                return kQTPropertyBadValueSizeErr;
            if (started)
                return kQTPropertyReadOnlyErr;
            AudioChannelLayout asked;
            // Zeroed first so that a short value leaves the descriptions empty; bytes beyond the
            // struct's own size are dropped.
            std::memset(&asked, 0, sizeof asked);
            std::memcpy(&asked, value, std::min<size_t>(size, sizeof asked));
            if (!supportedLayout(asked))
                return badFormat;
            layout = asked;
            return noErr;
        }
        return kQTPropertyNotSupportedErr;
    }
    return kQTPropertyNotSupportedErr;
}

OSStatus MovieAudioExtractionRecord::getProperty(QTPropertyClass propClass, QTPropertyID propID, ByteCount size,
                                                 void* value, ByteCount* used)
{
    if (value == nullptr)
        return paramErr;
    const void* answer = nullptr;
    ByteCount answerSize = 0;
    Boolean discreteValue = discrete ? 1 : 0;
    // The position is given in frames with the sample rate as its scale, so 22050 frames at 44100
    // Hz reads as half a second. Passing this record back to setProperty gives the same frame
    // number.
    TimeRecord time = {audio.audioFramesRead(), TimeScale(format.mSampleRate), 0};
    if (propClass == kQTPropertyClass_MovieAudioExtraction_Movie) {
        if (propID == kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete) {
            answer = &discreteValue;
            answerSize = sizeof discreteValue;
        } else if (propID == kQTMovieAudioExtractionMoviePropertyID_CurrentTime) {
            answer = &time;
            answerSize = sizeof time;
        }
    } else if (propClass == kQTPropertyClass_MovieAudioExtraction_Audio) {
        if (propID == kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription) {
            answer = &format;
            answerSize = sizeof format;
        } else if (propID == kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout) {
            answer = &layout;
            answerSize = sizeof layout;
        }
    }
    // Still null when the class or the ID was not recognised above.
    if (answer == nullptr)
        return kQTPropertyNotSupportedErr;
    // A larger buffer is accepted; used, when given, tells how many bytes were filled.
    if (size < answerSize)
        return kQTPropertyBadValueSizeErr;
    std::memcpy(value, answer, answerSize);
    if (used != nullptr)
        *used = answerSize;
    return noErr;
}

// Fixes the conversion at the first fill (or time change).
OSStatus MovieAudioExtractionRecord::start()
{
    if (started)
        return noErr;
    int channels = int(format.mChannelsPerFrame);
    // Catches a format and a layout that were set separately and don't agree. started stays false,
    // so the caller can still correct either one and try again.
    if (channelsOfLayout(layout) != channels)
        return badFormat; // the layout and the stream description disagree
    // Mask 0 leaves the choice of speakers to FFmpeg's default layout for the channel count.
    uint64_t mask = 0;
    bool inOrder = false;
    switch (layout.mChannelLayoutTag) {
    case kAudioChannelLayoutTag_Mono:
        mask = kFrontCentre;
        break;
    case kAudioChannelLayoutTag_Stereo:
        mask = kFrontLeftRight;
        break;
    case kAudioChannelLayoutTag_UseChannelBitmap:
        mask = layout.mChannelBitmap;
        break;
    default:
        inOrder = true; // discrete channels, or descriptions: FFmpeg's order for the count
        break;
    }
    int rate = int(format.mSampleRate);
    // An in-order layout is mapped channel by channel only when the counts differ. With 6 channels
    // in and 6 out the normal conversion is used; with 6 in and 8 out input i goes to output i
    // rather than being mixed. The discrete property forces the mapping in every case.
    if (audio.setAudioOutput(channels, rate, mask, discrete || (inOrder && channels != audio.stream().channels)) !=
        kMediaOk)
        return badFormat;
    started = true;
    return noErr;
}

// Moves by decoding and discarding, since the source can only go forward or back to its first
// frame. From frame 10000 to 5000 it rewinds, then reads 4096 and 904 frames.
OSStatus MovieAudioExtractionRecord::moveTo(int64_t frame)
{
    if (frame < audio.audioFramesRead()) {
        if (audio.rewind() != kMediaOk)
            return codecErr;
    }
    // After a move there may be audio again, so the end has to be found anew by the next fill.
    complete = false;
    std::vector<uint8_t> scratch(size_t(4096) * format.mBytesPerFrame);
    while (audio.audioFramesRead() < frame) {
        int want = int(std::min<int64_t>(4096, frame - audio.audioFramesRead()));
        int got = 0;
        int result = audio.readAudio(scratch.data(), want, &got, nullptr);
        // A target past the end is no error: the position stays at the end, and the next fill
        // reports completion.
        if (result == kMediaEnd)
            break;
        if (result != kMediaOk)
            return codecErr;
    }
    return noErr;
}

OSStatus MovieAudioExtractionRecord::fill(UInt32* ioNumFrames, AudioBufferList* ioData, UInt32* outFlags)
{
    if (ioNumFrames == nullptr || ioData == nullptr || outFlags == nullptr)
        return paramErr;
    *outFlags = 0;
    // Interleaved output needs exactly one buffer, and its channel count must match the stored
    // format.
    if (ioData->mNumberBuffers != 1 || ioData->mBuffers[0].mData == nullptr ||
        ioData->mBuffers[0].mNumberChannels != format.mChannelsPerFrame)
        return paramErr;
    OSStatus err = start();
    if (err != noErr)
        return err;
    AudioBuffer& buffer = ioData->mBuffers[0];
    // The buffer's size limits the request as well: 4096 stereo frames asked with 8192 bytes of
    // room gives 2048. The cap of 1 << 24 frames keeps the count within int, and the byte count
    // too, at up to 16 bytes a frame.
    UInt32 capacity = buffer.mDataByteSize / format.mBytesPerFrame;
    int wanted = int(std::min<UInt32>({*ioNumFrames, capacity, 1u << 24}));
    int got = 0;
    if (!complete && wanted > 0) {
        int result = audio.readAudio(static_cast<uint8_t*>(buffer.mData), wanted, &got, nullptr);
        if (result != kMediaOk && result != kMediaEnd)
            return codecErr;
    }
    *ioNumFrames = UInt32(got);
    // The size field is input and output: room on entry, bytes written on return. A caller reusing
    // the buffer list must set it again before the next fill, or a short read would shrink the
    // following ones.
    buffer.mDataByteSize = UInt32(got) * format.mBytesPerFrame;
    // The fill that reaches the end says so.
    if (!complete) {
        // Looks ahead so that the flag comes with the last frames rather than with an extra empty
        // fill. Fills after that return 0 frames, noErr and the flag again.
        int more = audio.peekAudio();
        if (more == kMediaEnd)
            complete = true;
        else if (more != kMediaOk && got == 0)
            return codecErr;
    }
    if (complete)
        *outFlags |= kQTMovieAudioExtractionComplete;
    return noErr;
}

// --- Session calls ---------------------------------------------------------

OSStatus MovieAudioExtractionBegin(Movie m, UInt32 /*flags*/, MovieAudioExtractionRef* outSession)
{
    if (outSession == nullptr)
        return setMoviesError(paramErr);
    *outSession = nullptr;
    OSErr ready = movieToolboxReady();
    if (ready != noErr)
        return ready;
    if (!isLive<QtObjectKind::Movie>(m))
        return setMoviesError(invalidMovie);
    auto* session = new (std::nothrow) MovieAudioExtractionRecord();
    if (session == nullptr)
        return setMoviesError(memFullErr);
    OSStatus err = session->open(m->path);
    if (err != noErr) {
        delete session;
        return err;
    }
    // Registered only once open succeeded, so a failed session can simply be deleted and its
    // handle never reaches the caller.
    ObjectRegistry::instance().add(session, QtObjectKind::Extraction);
    *outSession = session;
    return noErr;
}

OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session)
{
    // Removal doubles as the handle check: the delete below runs only if the registry held this
    // session as an extraction.
    if (!ObjectRegistry::instance().remove(session, QtObjectKind::Extraction))
        return paramErr;
    delete session;
    return noErr;
}

OSStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
                                         QTPropertyID inPropID, ByteCount inPropValueSize,
                                         ConstQTPropertyValuePtr inPropValueAddress)
{
    MovieAudioExtractionRecord* record = readySession(session);
    if (record == nullptr)
        return GetMoviesError();
    return record->setProperty(inPropClass, inPropID, inPropValueSize, inPropValueAddress);
}

OSStatus MovieAudioExtractionGetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
                                         QTPropertyID inPropID, ByteCount inPropValueSize,
                                         QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed)
{
    MovieAudioExtractionRecord* record = readySession(session);
    if (record == nullptr)
        return GetMoviesError();
    if (inPropClass == kQTPropertyClass_MovieAudioExtraction_Movie &&
        inPropID == kQTMovieAudioExtractionMoviePropertyID_CurrentTime &&
        QuickTimeCallFails(QuickTimeCall::GetCurrentTime))
        return paramErr;
    return record->getProperty(inPropClass, inPropID, inPropValueSize, outPropValueAddress, outPropValueSizeUsed);
}

OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32* ioNumFrames, AudioBufferList* ioData,
                                        UInt32* outFlags)
{
    MovieAudioExtractionRecord* record = readySession(session);
    if (record == nullptr)
        return GetMoviesError();
    // Checked before fill, so on this path the caller's frame count, buffer and flags are
    // untouched and the position doesn't move.
    if (QuickTimeCallFails(QuickTimeCall::FillBuffer))
        return codecErr;
    return record->fill(ioNumFrames, ioData, outFlags);
}
