#include "platform/quicktime/sounddescription.h"

#include <cstring>

#include "platform/quicktime/movierecord.h"
#include "platform/quicktime/movietoolbox.h"
#include "platform/quicktime/objectregistry.h"

namespace {

constexpr UInt32 kDescriptionMagic = KILN_FOUR_CC('k', 'i', 'l', 'n');

struct CodeName {
    const char* codec;
    OSType code;
};

const CodeName kCodes[] = {
    {"aac", KILN_FOUR_CC('a', 'a', 'c', ' ')},    {"mp3", KILN_FOUR_CC('.', 'm', 'p', '3')},
    {"mp2", KILN_FOUR_CC('.', 'm', 'p', '2')},    {"ac3", KILN_FOUR_CC('a', 'c', '-', '3')},
    {"eac3", KILN_FOUR_CC('e', 'c', '-', '3')},   {"alac", KILN_FOUR_CC('a', 'l', 'a', 'c')},
    {"flac", KILN_FOUR_CC('f', 'l', 'a', 'c')},   {"opus", KILN_FOUR_CC('o', 'p', 'u', 's')},
    {"vorbis", KILN_FOUR_CC('v', 'o', 'r', 'b')}, {"h264", KILN_FOUR_CC('a', 'v', 'c', '1')},
    {"hevc", KILN_FOUR_CC('h', 'v', 'c', '1')},   {"mpeg4", KILN_FOUR_CC('m', 'p', '4', 'v')},
    {"mjpeg", KILN_FOUR_CC('j', 'p', 'e', 'g')},  {"vp8", KILN_FOUR_CC('V', 'P', '8', '0')},
    {"vp9", KILN_FOUR_CC('v', 'p', '0', '9')},    {"av1", KILN_FOUR_CC('a', 'v', '0', '1')},
};

bool isPcm(const MediaStreamInfo& stream)
{
    return stream.codecName.compare(0, 4, "pcm_") == 0;
}

SoundDescriptionRecord* recordOf(SoundDescriptionHandle desc)
{
    if (!isLive<QtObjectKind::Handle>(reinterpret_cast<Handle>(desc)))
        return nullptr;
    if (GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(SoundDescriptionRecord)))
        return nullptr;
    auto* record = reinterpret_cast<SoundDescriptionRecord*>(*desc);
    return record->magic == kDescriptionMagic ? record : nullptr;
}

} // namespace

OSType formatCodeOf(const MediaStreamInfo& stream)
{
    if (isPcm(stream))
        return kAudioFormatLinearPCM;
    for (const CodeName& entry : kCodes) {
        if (stream.codecName == entry.codec)
            return entry.code;
    }
    return KILN_FOUR_CC('?', '?', '?', '?');
}

AudioStreamBasicDescription sourceFormatOf(const MediaStreamInfo& stream)
{
    AudioStreamBasicDescription format;
    std::memset(&format, 0, sizeof format);
    format.mSampleRate = stream.sampleRate;
    format.mFormatID = formatCodeOf(stream);
    format.mChannelsPerFrame = UInt32(stream.channels);
    if (isPcm(stream)) {
        bool isFloat = stream.codecName.find('f') == 4; // pcm_f32le, pcm_f64le
        format.mFormatFlags =
            kAudioFormatFlagIsPacked | (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
        if (stream.codecName.size() > 2 && stream.codecName.compare(stream.codecName.size() - 2, 2, "be") == 0)
            format.mFormatFlags |= kAudioFormatFlagIsBigEndian;
        format.mBitsPerChannel = UInt32(stream.bitsPerSample);
        format.mBytesPerFrame = UInt32(stream.channels * stream.bitsPerSample / 8);
        format.mFramesPerPacket = 1;
        format.mBytesPerPacket = format.mBytesPerFrame;
    } else if (stream.codecName == "aac") {
        format.mFramesPerPacket = 1024;
    } else if (stream.codecName == "mp3" || stream.codecName == "mp2") {
        format.mFramesPerPacket = 1152;
    }
    return format;
}

AudioChannelLayout sourceLayoutOf(const MediaStreamInfo& stream)
{
    AudioChannelLayout layout;
    std::memset(&layout, 0, sizeof layout);
    if (stream.channels == 1) {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
    } else if (stream.channels == 2 && (stream.channelMask == 0 || stream.channelMask == 3)) {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    } else if (stream.channelMask != 0 && stream.channelMask <= 0xFFFFFFFFu) {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        layout.mChannelBitmap = UInt32(stream.channelMask);
    } else {
        layout.mChannelLayoutTag = kAudioChannelLayoutTag_DiscreteInOrder | UInt32(stream.channels & 0xFFFF);
    }
    return layout;
}

int channelsOfLayout(const AudioChannelLayout& layout)
{
    UInt32 tag = layout.mChannelLayoutTag;
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions)
        return int(layout.mNumberChannelDescriptions);
    if (tag == kAudioChannelLayoutTag_UseChannelBitmap)
        return __builtin_popcount(layout.mChannelBitmap);
    return int(tag & 0xFFFF);
}

void GetMediaSampleDescription(Media theMedia, long index, SampleDescriptionHandle descH)
{
    if (movieToolboxReady() != noErr)
        return;
    if (!isLive<QtObjectKind::Media>(theMedia)) {
        setMoviesError(invalidMedia);
        return;
    }
    Handle handle = reinterpret_cast<Handle>(descH);
    if (!isLive<QtObjectKind::Handle>(handle) || index != 1) {
        setMoviesError(paramErr);
        return;
    }
    const MediaStreamInfo& stream = theMedia->track->stream;
    if (stream.kind == MediaKind::Audio) {
        SetHandleSize(handle, Size(sizeof(SoundDescriptionRecord)));
        if (MemError() != noErr) {
            setMoviesError(memFullErr);
            return;
        }
        SoundDescriptionRecord record;
        std::memset(&record, 0, sizeof record);
        record.header.descSize = SInt32(sizeof record);
        record.header.dataFormat = formatCodeOf(stream);
        record.header.dataRefIndex = 1;
        record.header.version = 2;
        record.header.numChannels = SInt16(stream.channels);
        record.header.sampleSize = SInt16(stream.bitsPerSample != 0 ? stream.bitsPerSample : 16);
        record.header.sampleRate = stream.sampleRate;
        record.magic = kDescriptionMagic;
        record.format = sourceFormatOf(stream);
        record.layout = sourceLayoutOf(stream);
        std::memcpy(*handle, &record, sizeof record);
    } else {
        SetHandleSize(handle, Size(sizeof(SampleDescription)));
        if (MemError() != noErr) {
            setMoviesError(memFullErr);
            return;
        }
        SampleDescription record;
        std::memset(&record, 0, sizeof record);
        record.descSize = SInt32(sizeof record);
        record.dataFormat = formatCodeOf(stream);
        record.dataRefIndex = 1;
        std::memcpy(*handle, &record, sizeof record);
    }
    setMoviesError(noErr);
}

OSStatus QTSoundDescriptionGetPropertyInfo(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                           QTPropertyID inPropID, QTPropertyValueType* outPropType,
                                           ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    if (recordOf(inDesc) == nullptr)
        return paramErr;
    if (inPropClass != kQTPropertyClass_SoundDescription)
        return kQTPropertyNotSupportedErr;
    ByteCount size;
    if (inPropID == kQTSoundDescriptionPropertyID_AudioChannelLayout)
        size = sizeof(AudioChannelLayout);
    else if (inPropID == kQTSoundDescriptionPropertyID_AudioStreamBasicDescription)
        size = sizeof(AudioStreamBasicDescription);
    else
        return kQTPropertyNotSupportedErr;
    if (outPropType != nullptr)
        *outPropType = inPropID;
    if (outPropValueSize != nullptr)
        *outPropValueSize = size;
    if (outPropertyFlags != nullptr)
        *outPropertyFlags = kComponentPropertyFlagCanGetNow;
    return noErr;
}

OSStatus QTSoundDescriptionGetProperty(SoundDescriptionHandle inDesc, QTPropertyClass inPropClass,
                                       QTPropertyID inPropID, ByteCount inPropValueSize,
                                       QTPropertyValuePtr outPropValueAddress, ByteCount* outPropValueSizeUsed)
{
    const SoundDescriptionRecord* record = recordOf(inDesc);
    if (record == nullptr || outPropValueAddress == nullptr)
        return paramErr;
    if (inPropClass != kQTPropertyClass_SoundDescription)
        return kQTPropertyNotSupportedErr;
    const void* value;
    ByteCount size;
    if (inPropID == kQTSoundDescriptionPropertyID_AudioChannelLayout) {
        value = &record->layout;
        size = sizeof record->layout;
    } else if (inPropID == kQTSoundDescriptionPropertyID_AudioStreamBasicDescription) {
        value = &record->format;
        size = sizeof record->format;
    } else {
        return kQTPropertyNotSupportedErr;
    }
    if (inPropValueSize < size)
        return kQTPropertyBadValueSizeErr;
    std::memcpy(outPropValueAddress, value, size);
    if (outPropValueSizeUsed != nullptr)
        *outPropValueSizeUsed = size;
    return noErr;
}
