// The sound description the stand-in writes into a sample description
// handle: the public SoundDescription fields, then (ours) the source stream
// description and channel layout that the property calls answer.
#pragma once

#include "platform/media/mediastreaminfo.h"
#include "platform/quicktime/quicktime.h"

struct SoundDescriptionRecord {
    SoundDescription header;
    UInt32 magic; // marks a description written by the stand-in
    AudioStreamBasicDescription format;
    AudioChannelLayout layout;
};

// The stream description and channel layout of an audio stream as it is
// stored (before decoding).
AudioStreamBasicDescription sourceFormatOf(const MediaStreamInfo& stream);
AudioChannelLayout sourceLayoutOf(const MediaStreamInfo& stream);
// The four-character code of a stream's coding.
OSType formatCodeOf(const MediaStreamInfo& stream);
// Channels a layout describes; 0 when it describes none.
int channelsOfLayout(const AudioChannelLayout& layout);
