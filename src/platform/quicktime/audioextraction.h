// An audio extraction session: decodes the movie's first audio track with a
// MediaSource of its own and hands it out as 16-bit interleaved PCM in the
// format and channel layout asked for.
#pragma once

#include <vector>

#include "platform/media/mediasource.h"
#include "platform/quicktime/quicktime.h"

struct MovieAudioExtractionRecord {
    OSStatus open(const std::string& utf8Path);
    OSStatus setProperty(QTPropertyClass propClass, QTPropertyID propID, ByteCount size, const void* value);
    OSStatus getProperty(QTPropertyClass propClass, QTPropertyID propID, ByteCount size, void* value, ByteCount* used);
    OSStatus fill(UInt32* ioNumFrames, AudioBufferList* ioData, UInt32* outFlags);

    MediaSource audio;
    AudioStreamBasicDescription format; // the output
    AudioChannelLayout layout;          // the output's speakers
    bool discrete = false;
    bool started = false; // the output format is fixed from the first fill
    bool complete = false;

private:
    OSStatus start();
    OSStatus moveTo(int64_t frame);
};
