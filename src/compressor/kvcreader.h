// Reads Kiln movie files (.kvc): inspects and validates a file, streams its
// packets descrambled, and extracts the audio track as Ogg and the video as
// IVF. Used by the kvcinfo tool and by tests of the layers that write movies.
//
// The reader trusts nothing in the file: every size field is checked against
// what is left of the file before anything is read or allocated, packets are
// streamed one at a time, and a damaged file gives an error, never a crash.
// Nothing here throws; failures are KvcError codes with a message that names
// what is wrong and where (byte offset, packet index).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "compressor/kiln_format.h"

enum class KvcError : int {
    None = 0,
    CannotRead = -1, // the file can't be opened or read
    Truncated = -2,  // a fixed-size record is cut off by the end of the file
    BadMagic = -3,
    BadVersion = -4,
    BadTrackCount = -5,  // the header's track counts don't match the file
    BadTrackHeader = -6, // a track header with impossible fields
    SizeOutOfRange = -7, // a size field reaches past the end of the file
    BadPacketType = -8,
    FirstPacketNotKey = -9, // the video can't be decoded from its start
    NoVideoTrack = -10,     // packets without a video track header
    BadEndMarker = -11,     // end marker with a time stamp or size
    MissingEndMarker = -12,
    DataAfterEnd = -13, // bytes after the end marker
    LargestPayloadMismatch = -14,
    NotValid = -15,    // extraction asked of a file that didn't validate
    WriteFailed = -16, // an extracted file couldn't be written
};

// A short stable name for the code ("truncated", "bad-magic", ...).
const char* kvcErrorName(KvcError error);

struct KvcAudioTrack {
    uint64_t offset = 0; // of the 96-byte header
    kiln_audio_track_header header{};
    uint64_t dataOffset = 0; // of the scrambled Ogg data that follows
    uint32_t dataSize = 0;
};

struct KvcCaptionTrack {
    uint64_t offset = 0;
    kiln_caption_track_header header{};
};

struct KvcVideoTrack {
    uint64_t offset = 0;
    kiln_video_track_header header{};
};

struct KvcPacketSummary {
    uint64_t count = 0; // video packets, the end marker not counted
    uint64_t keyCount = 0;
    uint32_t largestPayload = 0;
    uint64_t totalPayload = 0;
    int64_t firstPts = 0; // 100-ns units in files of this system
    int64_t lastPts = 0;
    // The longest run, in packets, from a key frame to the next key frame or,
    // for the last one, to the end of the stream. 0 without key frames.
    uint64_t maxKeyInterval = 0;
    uint64_t firstOffset = 0; // where the packets start
    bool endMarker = false;
    uint64_t endMarkerOffset = 0;
};

struct KvcInfo {
    std::string path;
    uint64_t fileSize = 0;
    bool headerRead = false;
    kiln_file_header header{};
    std::vector<KvcAudioTrack> audioTracks;
    std::vector<KvcCaptionTrack> captionTracks;
    std::vector<KvcVideoTrack> videoTracks;
    KvcPacketSummary packets; // what was read up to the first problem
    bool valid = false;
    KvcError error = KvcError::None;
    std::string message;      // the first problem, naming where it is
    int64_t errorOffset = -1; // byte offset of the damaged record, -1 none
    int64_t errorPacket = -1; // packet index (the end marker counts as the next one), -1 none
};

// What an extraction wrote: the files' paths as the destination gives them.
struct KvcExtracted {
    std::vector<std::string> audioFiles; // NAME.ogg, then NAME.2.ogg ... for further tracks
    std::string videoFile;               // NAME.ivf; empty without a video track
    uint64_t videoFrames = 0;
    uint32_t ivfWidth = 0;
    uint32_t ivfHeight = 0;
};

// Where an extraction puts its files. The reader names each file (NAME.ogg,
// NAME.2.ogg ... for the audio tracks, NAME.ivf for the video), writes it
// whole into the stream open() gives and hands that back to close(); when
// every file is written it calls finish(). A destination destroyed before
// finish() succeeded (the extraction failed part way) leaves none of the
// files it was given to write.
class KvcDestination {
public:
    virtual ~KvcDestination() = default;
    // A stream to write the file `name` into, and the path that file will
    // have (`path`). Null on failure, with the reason in `message`.
    virtual std::FILE* open(const std::string& name, std::string& path, std::string& message) = 0;
    // The file written into `stream` is complete: closes the stream. False,
    // with the reason, when its data could not all be written.
    virtual bool close(std::FILE* stream, std::string& message) = 0;
    // Every file is complete: each takes its path. False, with the reason,
    // when one could not; then none of them is left.
    virtual bool finish(std::string& message) = 0;
};

// One video packet as streamed by forEachPacket: header as stored, payload
// descrambled (valid only during the call).
struct KvcPacket {
    uint64_t index = 0;
    uint64_t offset = 0; // of the packet header
    kiln_packet_header header{};
    const uint8_t* payload = nullptr;
};

class KvcReader {
public:
    // Reads and validates the file. Returns KvcError::None when the file is
    // valid; info() then holds everything, and otherwise what was read up to
    // the first problem, with the problem itself.
    KvcError inspect(const std::string& path);
    const KvcInfo& info() const { return m_info; }

    // The descrambled data of audio track `index` of a valid file.
    KvcError readAudioTrack(size_t index, std::vector<uint8_t>& data, std::string* message = nullptr) const;

    // Streams the video packets of a valid file in order; the visitor
    // returns false to stop early.
    KvcError forEachPacket(const std::function<bool(const KvcPacket&)>& visitor, std::string* message = nullptr) const;

    // The names of the files an extraction of the valid file writes, in the
    // order it writes them: NAME.ogg, NAME.2.ogg ... (one for each audio
    // track) and NAME.ivf (the video, if any), NAME being the file's name
    // without its extension.
    std::vector<std::string> extractedNames() const;

    // Writes those files into `destination`. The file must have validated.
    KvcError extract(KvcDestination& destination, KvcExtracted* written = nullptr,
                     std::string* message = nullptr) const;

    // The same straight into `directory`, replacing any file of those names:
    // for a directory of the caller's own. An extraction that fails removes
    // every file it wrote.
    KvcError extract(const std::string& directory, KvcExtracted* written = nullptr,
                     std::string* message = nullptr) const;

    // The IVF time stamp, in units of num/den seconds, of a time in 100-ns
    // units, rounded to nearest (halves away from zero).
    static int64_t ivfTimestamp(int64_t pts100ns, uint32_t timebaseNum, uint32_t timebaseDen);

private:
    KvcInfo m_info;
};
