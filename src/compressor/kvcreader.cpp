/*
 * Validates and unpacks a Kiln movie file. Inspection walks forward through the file header, the
 * track headers and the packets to the end marker, and leaves in m_info either the complete layout
 * or the first problem with its offset. Later reads require m_info to be marked valid; they reopen
 * the file by its path, follow the recorded offsets and counts, and check sizes against the file
 * again. Extraction builds on those reads, writing descrambled audio as Ogg files and the video
 * packets as one IVF stream with converted time stamps. Inspecting, reading and extracting turn a
 * std::exception into an error code and a message.
 */
#include "compressor/kvcreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The sizes are 64-bit so that multiplying one by a 32-bit track count cannot wrap: 50,000,000
// audio tracks at 96 bytes need 4,800,000,000 bytes, more than 32 bits can hold.
constexpr uint64_t kFileHeaderSize = sizeof(kiln_file_header);
constexpr uint64_t kAudioHeaderSize = sizeof(kiln_audio_track_header);
constexpr uint64_t kCaptionHeaderSize = sizeof(kiln_caption_track_header);
constexpr uint64_t kVideoHeaderSize = sizeof(kiln_video_track_header);
constexpr uint64_t kPacketHeaderSize = sizeof(kiln_packet_header);
// An IVF frame header is a 4-byte payload size followed by an 8-byte time stamp, which gives the
// 12 bytes below.
constexpr uint32_t kIvfHeaderSize = 32;
constexpr uint32_t kIvfFrameHeaderSize = 12;

// The attribute makes the compiler check the arguments against the format string. That is why
// 64-bit values are passed through ull() or ll(): the casts give them exactly the type that %llu
// and %lld expect.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Works in two passes: the first vsnprintf writes nothing and returns the length, the second fills
// a string of exactly that length.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up `args`, so the second pass needs its own copy, taken before that
    // call.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // A negative length means a formatting error and gives an empty string. The size passed below
    // is one more than the text because vsnprintf also writes a NUL, which lands on the string's
    // own terminator.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

using ull = unsigned long long;
using ll = long long;

// Bytes as quoted text, unprintable ones as \xNN.
std::string quoteBytes(const char* bytes, size_t size)
{
    std::string text = "\"";
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A quote or backslash in the data is written as hex too, so the result cannot be misread:
        // the closing quote is the only bare one after the first, and each backslash starts an
        // escape.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            text += static_cast<char>(c);
        else
            text += format("\\x%02X", c);
    }
    return text + "\"";
}

bool nameTerminated(const char* name)
{
    // The search stops at the field's 64 bytes, so it cannot run into the next field. A name that
    // fills the field without a NUL is refused, which leaves 63 characters as the longest
    // accepted.
    return std::memchr(name, 0, KILN_TRACK_NAME_SIZE) != nullptr;
}

bool knownPacketType(uint32_t type)
{
    // The end marker counts as known here. forEachPacket tests for the two video types itself,
    // because an end marker among the counted packets would mean that the file has changed.
    return type == KILN_PACKET_VIDEO || type == KILN_PACKET_VIDEO_KEY || type == KILN_PACKET_END;
}

// Reading with the position and the length known, so that every size field
// can be checked against what is left before it is followed. Only a regular
// file is read: a pipe would have no size to check against, and opening one
// with no writer would wait for ever.
class InputFile {
public:
    InputFile() = default;
    ~InputFile()
    {
        // m_file stays null when open() fails, since each failing path there closes the descriptor
        // itself.
        if (m_file)
            std::fclose(m_file);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(const std::string& path, std::string& message)
    {
        // Not blocking: the open of a pipe returns at once, and is refused below.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // The message is built before the descriptor is closed on the failure paths below,
            // because close() may overwrite errno.
            message = format("cannot open %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        struct stat status;
        // The open descriptor is examined, not the path, so the type and size belong to the very
        // file that will be read even if the path is replaced meanwhile.
        if (fstat(fd, &status) != 0) {
            message = format("cannot read %s: %s", path.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            message = S_ISDIR(status.st_mode) ? format("cannot read %s: it is a directory", path.c_str())
                                              : format("cannot read %s: it is not a regular file", path.c_str());
            ::close(fd);
            return false;
        }
        // On success the stream takes over the descriptor, and fclose in the destructor closes
        // both. On failure the descriptor still belongs to this function.
        m_file = fdopen(fd, "rb");
        if (!m_file) {
            message = format("cannot open %s: %s", path.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        // The size is taken once, at opening. If the file shrinks afterwards, the bounds checks
        // still pass but fread comes up short, and read() reports failure.
        m_size = static_cast<uint64_t>(status.st_size);
        return true;
    }

    uint64_t size() const { return m_size; }
    uint64_t position() const { return m_position; }
    // Cannot wrap below zero, because read() and seek() refuse to move m_position beyond m_size.
    uint64_t remaining() const { return m_size - m_position; }

    // Reads exactly `size` bytes; the caller has checked they are there.
    bool read(void* data, uint64_t size)
    {
        if (size > remaining())
            return false;
        // A zero size skips fread, since the buffer of an empty vector may be a null pointer. The
        // position advances after a complete read and not before, so a failed read leaves
        // m_position where it was.
        if (size > 0 && std::fread(data, 1, static_cast<size_t>(size), m_file) != size)
            return false;
        m_position += size;
        return true;
    }

    // Callers pass a 32-bit payload size, so the sum stays far from the 64-bit limit; seek() then
    // refuses a target past the end.
    bool skip(uint64_t size) { return seek(m_position + size); }

    bool seek(uint64_t position)
    {
        // fseeko accepts a position past the end of a file, so the bound has to be tested here.
        // The end itself is allowed: seeking to it leaves remaining() at 0.
        if (position > m_size || fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0)
            return false;
        m_position = position;
        return true;
    }

private:
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

void putLe16(uint8_t* at, uint32_t value)
{
    // Only the low 16 bits are stored, lowest byte first: 0x1234 becomes 34 12. A larger value
    // would lose its upper bits silently, so extract() refuses picture sizes above 0xffff before
    // it gets here.
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value)
{
    // Shifting instead of copying memory fixes the byte order whatever the host uses: 30 becomes
    // 1E 00 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void putLe64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Fills the problem into `info`; returns its code.
KvcError fail(KvcInfo& info, KvcError error, uint64_t offset, int64_t packet, std::string message)
{
    // Everything else in `info` is kept, so tracks and packet figures gathered before the problem
    // remain available to the caller. A packet number of -1 means that the problem is not tied to
    // a packet.
    info.valid = false;
    info.error = error;
    info.errorOffset = static_cast<int64_t>(offset);
    info.errorPacket = packet;
    info.message = std::move(message);
    return error;
}

// One pass over an open file. The three read steps share the file position: each starts exactly
// where the one before it stopped, so they must run in the order that run() gives them. Results go
// straight into the caller's KvcInfo, and both references must outlive the object.
class Inspector {
public:
    Inspector(InputFile& file, KvcInfo& info) : m_file(file), m_info(info) {}

    KvcError run()
    {
        KvcError error = readHeader();
        if (error == KvcError::None)
            error = readTracks();
        if (error == KvcError::None)
            error = readPackets();
        // This can be checked only after the last packet, when the largest payload is known. A
        // file with no packets passes if its header says 0.
        if (error == KvcError::None && m_info.header.max_packet_size != m_info.packets.largestPayload)
            error = fail(m_info, KvcError::LargestPayloadMismatch, offsetof(kiln_file_header, max_packet_size), -1,
                         format("file header at offset %u: largest packet payload is %u bytes, but the largest "
                                "packet in the file has %u bytes",
                                unsigned(offsetof(kiln_file_header, max_packet_size)), m_info.header.max_packet_size,
                                m_info.packets.largestPayload));
        // The only place that sets `valid` to true, so a file counts as valid only after all the
        // steps have succeeded.
        m_info.valid = error == KvcError::None;
        return error;
    }

private:
    KvcError readFailure(uint64_t offset, const char* what)
    {
        // Used when a read or seek fails although the size checks had passed. A file that is
        // simply too short is reported as Truncated or SizeOutOfRange instead.
        return fail(m_info, KvcError::CannotRead, offset, -1,
                    format("cannot read %s at offset %llu", what, ull(offset)));
    }

    KvcError readHeader()
    {
        // Besides giving a clear message, this guarantees that the file size minus the header size
        // cannot wrap when badTrack() computes it.
        if (m_file.size() < kFileHeaderSize)
            return fail(m_info, KvcError::Truncated, 0, -1,
                        format("the file is %llu bytes, shorter than the %llu-byte file header", ull(m_file.size()),
                               ull(kFileHeaderSize)));
        // The bytes are read straight into the result. This works because the record is packed and
        // kiln_format.h refuses to compile on a host that is not little-endian.
        kiln_file_header& header = m_info.header;
        if (!m_file.read(&header, sizeof header))
            return readFailure(0, "the file header");
        // Set before the contents are checked, so the header fields can be looked at even if the
        // magic or version turns out wrong.
        m_info.headerRead = true;

        if (std::memcmp(header.magic1, KILN_MAGIC_1, 4) != 0 || std::memcmp(header.magic2, KILN_MAGIC_2, 4) != 0)
            return fail(m_info, KvcError::BadMagic, 0, -1,
                        format("offset 0: magic is %s %s, expected \"QVT \" \"KILN\": not a Kiln movie file",
                               quoteBytes(header.magic1, 4).c_str(), quoteBytes(header.magic2, 4).c_str()));
        if (header.version != KILN_FORMAT_VERSION)
            return fail(m_info, KvcError::BadVersion, offsetof(kiln_file_header, version), -1,
                        format("offset %u: format version is %u, expected %u",
                               unsigned(offsetof(kiln_file_header, version)), header.version, KILN_FORMAT_VERSION));

        // Each counted track needs at least its header, and the end marker
        // follows them. Short of that, the counts are wrong or the file is cut
        // short; the walk through the tracks tells which.
        m_tracksNeeded = header.audio_track_count * kAudioHeaderSize + header.caption_track_count * kCaptionHeaderSize +
                         header.video_track_count * kVideoHeaderSize + kPacketHeaderSize;
        return KvcError::None;
    }

    std::string countsText() const
    {
        return format("the file header counts %u audio, %u caption and %u video tracks",
                      m_info.header.audio_track_count, m_info.header.caption_track_count,
                      m_info.header.video_track_count);
    }

    KvcError trackCutOff(uint64_t offset, const std::string& what, uint64_t headerSize)
    {
        // Expects the position still at `offset`, with nothing of the header read, so that
        // remaining() is the number of header bytes left.
        return fail(m_info, KvcError::Truncated, offset, -1,
                    format("%s at offset %llu: the track header is cut off, only %llu of its %llu bytes are left "
                           "(%s)",
                           what.c_str(), ull(offset), ull(m_file.remaining()), ull(headerSize), countsText().c_str()));
    }

    // A track header failed its checks: either the counts in the file header
    // are wrong (a packet starts here, or the counted tracks could never fit
    // in the file) or the track header is damaged.
    KvcError badTrack(uint64_t offset, const std::string& what, const std::string& why)
    {
        kiln_packet_header packet;
        bool packetHere = false;
        // Goes back to the start of the rejected record and reads it as a packet header. It counts
        // as one if the type is known and the payload fits in what follows; then the walk has
        // passed the real tracks and the counts are too high. The position is not restored, as the
        // inspection ends here.
        if (m_file.seek(offset) && m_file.read(&packet, sizeof packet))
            packetHere = knownPacketType(packet.type) && packet.size <= m_file.remaining();
        if (packetHere)
            return fail(m_info, KvcError::BadTrackCount, offset, -1,
                        format("%s at offset %llu: a packet header is here instead; %s, more than the file holds",
                               what.c_str(), ull(offset), countsText().c_str()));
        // The offset reported is that of the count fields in the file header, because these are at
        // fault here and not the record at `offset`.
        if (m_tracksNeeded > m_info.fileSize - kFileHeaderSize)
            return fail(m_info, KvcError::BadTrackCount, offsetof(kiln_file_header, audio_track_count), -1,
                        format("%s at offset %llu: %s; they need at least %llu bytes, but only %llu bytes follow "
                               "the file header",
                               what.c_str(), ull(offset), countsText().c_str(), ull(m_tracksNeeded),
                               ull(m_info.fileSize - kFileHeaderSize)));
        return fail(m_info, KvcError::BadTrackHeader, offset, -1,
                    format("%s at offset %llu: %s (a damaged track header, or wrong track counts: %s)", what.c_str(),
                           ull(offset), why.c_str(), countsText().c_str()));
    }

    // Room for `count` tracks, but never for more than the bytes left could
    // hold at `bytesEach` a track (a count can say anything). Left to grow by
    // doubling, a list of many small tracks would ask for more than the file.
    template <typename Track>
    void reserveTracks(std::vector<Track>& tracks, uint32_t count, uint64_t bytesEach)
    {
        // With 1,000 bytes left and 100 bytes for each audio track, a count of 4,000,000,000
        // reserves room for 10 entries. The loops still run to the full count, and stop with an
        // error when the file runs out.
        tracks.reserve(static_cast<size_t>(std::min<uint64_t>(count, m_file.remaining() / bytesEach)));
    }

    // Reads audio, caption and video tracks in that fixed order. Nothing in the file marks where
    // one kind ends, so the counts alone decide how the next bytes are read, and a wrong count
    // shows up as a header that fails its checks.
    KvcError readTracks()
    {
        const kiln_file_header& header = m_info.header;
        // An audio track is at least its header and the Ogg capture pattern.
        reserveTracks(m_info.audioTracks, header.audio_track_count, kAudioHeaderSize + 4);
        for (uint32_t i = 0; i < header.audio_track_count; ++i) {
            KvcAudioTrack track;
            track.offset = m_file.position();
            const std::string what = format("audio track %u", i);
            if (m_file.remaining() < kAudioHeaderSize)
                return trackCutOff(track.offset, what, kAudioHeaderSize);
            if (!m_file.read(&track.header, sizeof track.header))
                return readFailure(track.offset, "an audio track header");
            const kiln_audio_track_header& h = track.header;
            if (h.reserved0 != 0)
                return badTrack(track.offset, what, format("its first field is %u, expected 0", h.reserved0));
            if (!nameTerminated(h.name))
                return badTrack(track.offset, what, "its name is not NUL-terminated");
            if (h.bits_per_sample != 16)
                return badTrack(track.offset, what, format("bits per sample is %u, expected 16", h.bits_per_sample));
            if (h.channels == 0 || h.sample_rate == 0)
                return badTrack(track.offset, what, format("%u channels at %u Hz", h.channels, h.sample_rate));
            track.dataOffset = m_file.position();
            track.dataSize = h.data_size;
            // Must come before the allocation below: the field can claim up to 4 GiB, and this
            // limits the buffer to what the file holds.
            if (h.data_size > m_file.remaining())
                return fail(m_info, KvcError::SizeOutOfRange,
                            track.offset + offsetof(kiln_audio_track_header, data_size), -1,
                            format("%s at offset %llu: data size %u runs past the end of the file (%llu bytes left)",
                                   what.c_str(), ull(track.offset), h.data_size, ull(m_file.remaining())));
            // The data is an Ogg stream; it is at most the rest of the file.
            std::vector<uint8_t> data(h.data_size);
            if (!m_file.read(data.data(), data.size()))
                return readFailure(track.dataOffset, "audio track data");
            // The length keys the scrambling, so this also tests data_size: unless it is wrong by
            // a multiple of 256, the first byte gets a different key and the "OggS" comparison
            // fails.
            kiln_scramble(data.data(), data.size());
            if (data.size() < 4 || std::memcmp(data.data(), "OggS", 4) != 0)
                return fail(m_info, KvcError::BadTrackHeader, track.dataOffset, -1,
                            format("%s at offset %llu: its %u bytes of data at offset %llu are not an Ogg stream "
                                   "once descrambled",
                                   what.c_str(), ull(track.offset), h.data_size, ull(track.dataOffset)));
            // Only the header, offset and size are kept. The descrambled data is dropped at the
            // end of each turn, and readAudioTrack() loads it again on demand.
            m_info.audioTracks.push_back(track);
        }
        reserveTracks(m_info.captionTracks, header.caption_track_count, kCaptionHeaderSize);
        // Caption headers have no fields with a defined meaning, so their length is the only thing
        // checked. A miscount here is noticed at the next video track or packet.
        for (uint32_t i = 0; i < header.caption_track_count; ++i) {
            KvcCaptionTrack track;
            track.offset = m_file.position();
            if (m_file.remaining() < kCaptionHeaderSize)
                return trackCutOff(track.offset, format("caption track %u", i), kCaptionHeaderSize);
            if (!m_file.read(&track.header, sizeof track.header))
                return readFailure(track.offset, "a caption track header");
            m_info.captionTracks.push_back(track);
        }
        reserveTracks(m_info.videoTracks, header.video_track_count, kVideoHeaderSize);
        for (uint32_t i = 0; i < header.video_track_count; ++i) {
            KvcVideoTrack track;
            track.offset = m_file.position();
            const std::string what = format("video track %u", i);
            if (m_file.remaining() < kVideoHeaderSize)
                return trackCutOff(track.offset, what, kVideoHeaderSize);
            if (!m_file.read(&track.header, sizeof track.header))
                return readFailure(track.offset, "a video track header");
            const kiln_video_track_header& h = track.header;
            if (h.reserved0 != 0)
                return badTrack(track.offset, what, format("its first field is %u, expected 0", h.reserved0));
            if (!nameTerminated(h.name))
                return badTrack(track.offset, what, "its name is not NUL-terminated");
            // An odd size is rounded up to the next even one: a width of 853 needs a coded width
            // of 854, while 854 stays as it is. All video tracks must match the one coded size in
            // the file header.
            if (h.width == 0 || h.height == 0 || h.width + (h.width & 1u) != header.coded_width ||
                h.height + (h.height & 1u) != header.coded_height)
                return badTrack(track.offset, what,
                                format("picture size %ux%u does not round to the coded size %ux%u of the file header",
                                       h.width, h.height, header.coded_width, header.coded_height));
            // The time base becomes the rate and scale of the IVF header, and its numerator is
            // part of a divisor in ivfTimestamp(), so neither term may be zero.
            if (h.timebase_num == 0 || h.timebase_den == 0)
                return badTrack(track.offset, what,
                                format("time base %u/%u has a zero term", h.timebase_num, h.timebase_den));
            m_info.videoTracks.push_back(track);
        }
        return KvcError::None;
    }

    // Walks from packet header to packet header, skipping the payloads. The loop has no count to
    // go by: it ends at the end marker or at the first problem.
    KvcError readPackets()
    {
        KvcPacketSummary& summary = m_info.packets;
        summary.firstOffset = m_file.position();
        // Index of the latest key frame, meaningful once keyCount is above 0.
        uint64_t lastKey = 0;
        for (uint64_t index = 0;; ++index) {
            const uint64_t offset = m_file.position();
            const int64_t packetIndex = static_cast<int64_t>(index);
            // Running out exactly between two packets means that the marker is missing; running
            // out inside a packet header, tested next, means that the file was cut.
            if (m_file.remaining() == 0)
                return fail(m_info, KvcError::MissingEndMarker, offset, packetIndex,
                            format("the file ends at offset %llu after %llu packets without an end marker", ull(offset),
                                   ull(index)));
            if (m_file.remaining() < kPacketHeaderSize)
                return fail(m_info, KvcError::Truncated, offset, packetIndex,
                            format("packet %llu at offset %llu: the packet header is cut off, only %llu of its %llu "
                                   "bytes are left (no end marker)",
                                   ull(index), ull(offset), ull(m_file.remaining()), ull(kPacketHeaderSize)));
            kiln_packet_header packet;
            if (!m_file.read(&packet, sizeof packet))
                return readFailure(offset, "a packet header");

            // Tested before the video checks, so a file with no packets at all is accepted, even
            // one without a video track.
            if (packet.type == KILN_PACKET_END) {
                if (packet.size != 0 || packet.pts != 0)
                    return fail(m_info, KvcError::BadEndMarker, offset, packetIndex,
                                format("end marker at offset %llu (after packet %llu): time stamp %lld and size %u, "
                                       "expected 0 and 0",
                                       ull(offset), ull(index), ll(packet.pts), packet.size));
                summary.endMarker = true;
                summary.endMarkerOffset = offset;
                // The stretch from the last key frame to the end counts as an interval too. With
                // 100 packets and keys at 0 and 30, the intervals are 30 and 100 - 30 = 70, so the
                // longest is 70.
                if (summary.keyCount > 0)
                    summary.maxKeyInterval = std::max(summary.maxKeyInterval, index - lastKey);
                // The marker has been recorded by now, so the result still shows where it is when
                // trailing bytes make the file invalid.
                if (m_file.remaining() != 0)
                    return fail(m_info, KvcError::DataAfterEnd, m_file.position(), -1,
                                format("%llu bytes at offset %llu after the end marker at offset %llu",
                                       ull(m_file.remaining()), ull(m_file.position()), ull(offset)));
                return KvcError::None;
            }

            if (!knownPacketType(packet.type)) {
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&packet);
                // Audio and video track headers both begin with a zero 32-bit field followed by
                // the name, so four zero bytes and then a printable ASCII character suggest a
                // track the file header did not count.
                const bool looksLikeTrack =
                    std::memcmp(bytes, "\0\0\0\0", 4) == 0 && bytes[4] >= 0x20 && bytes[4] < 0x7f;
                if (looksLikeTrack)
                    return fail(m_info, KvcError::BadTrackCount, offset, packetIndex,
                                format("packet %llu at offset %llu: a track header is here instead (the file header "
                                       "counts %u audio, %u caption and %u video tracks, fewer than the file holds, "
                                       "or it was never rewritten with the final counts)",
                                       ull(index), ull(offset), m_info.header.audio_track_count,
                                       m_info.header.caption_track_count, m_info.header.video_track_count));
                return fail(m_info, KvcError::BadPacketType, offset + offsetof(kiln_packet_header, type), packetIndex,
                            format("packet %llu at offset %llu: type %u is not a packet type (2 video, 6 key frame, "
                                   "8 end marker)",
                                   ull(index), ull(offset), packet.type));
            }
            if (m_info.videoTracks.empty())
                return fail(m_info, KvcError::NoVideoTrack, offset, packetIndex,
                            format("packet %llu at offset %llu: video packets but no video track header", ull(index),
                                   ull(offset)));
            // The reported offset is that of the size field, 8 bytes into the packet header. At
            // this point the position is just after that header, so remaining() is the room for
            // the payload.
            if (packet.size > m_file.remaining())
                return fail(m_info, KvcError::SizeOutOfRange, offset + offsetof(kiln_packet_header, size), packetIndex,
                            format("packet %llu at offset %llu: payload size %u runs past the end of the file "
                                   "(%llu bytes left)",
                                   ull(index), ull(offset), packet.size, ull(m_file.remaining())));
            const bool key = packet.type == KILN_PACKET_VIDEO_KEY;
            if (index == 0 && !key)
                return fail(m_info, KvcError::FirstPacketNotKey, offset, packetIndex,
                            format("packet 0 at offset %llu: the first packet is not a key frame", ull(offset)));

            if (key) {
                // The first key frame has no predecessor, so it only sets lastKey.
                if (summary.keyCount > 0)
                    summary.maxKeyInterval = std::max(summary.maxKeyInterval, index - lastKey);
                lastKey = index;
                ++summary.keyCount;
            }
            if (summary.count == 0)
                summary.firstPts = packet.pts;
            // Overwritten by each packet, so it ends as the stamp of the last packet in file
            // order, which need not be the highest: the order of time stamps is not checked.
            summary.lastPts = packet.pts;
            if (packet.size > summary.largestPayload)
                summary.largestPayload = packet.size;
            summary.totalPayload += packet.size;
            ++summary.count;
            if (!m_file.skip(packet.size))
                return readFailure(offset + kPacketHeaderSize, "a packet payload");
        }
    }

    InputFile& m_file;
    KvcInfo& m_info;
    // Fewest bytes that the counted tracks and an end marker would take after the file header; set
    // by readHeader().
    uint64_t m_tracksNeeded = 0;
};

} // namespace

const char* kvcErrorName(KvcError error)
{
    // There is no default case, so a compiler can warn when a new error code is left out of the
    // list. A value outside the enumeration falls through to "unknown".
    switch (error) {
    case KvcError::None:
        return "none";
    case KvcError::CannotRead:
        return "cannot-read";
    case KvcError::Truncated:
        return "truncated";
    case KvcError::BadMagic:
        return "bad-magic";
    case KvcError::BadVersion:
        return "bad-version";
    case KvcError::BadTrackCount:
        return "bad-track-count";
    case KvcError::BadTrackHeader:
        return "bad-track-header";
    case KvcError::SizeOutOfRange:
        return "size-out-of-range";
    case KvcError::BadPacketType:
        return "bad-packet-type";
    case KvcError::FirstPacketNotKey:
        return "first-packet-not-key";
    case KvcError::NoVideoTrack:
        return "no-video-track";
    case KvcError::BadEndMarker:
        return "bad-end-marker";
    case KvcError::MissingEndMarker:
        return "missing-end-marker";
    case KvcError::DataAfterEnd:
        return "data-after-end";
    case KvcError::LargestPayloadMismatch:
        return "largest-payload-mismatch";
    case KvcError::NotValid:
        return "not-valid";
    case KvcError::WriteFailed:
        return "write-failed";
    }
    return "unknown";
}

// Starts from an empty result each time, so nothing of an earlier file survives, even if this one
// cannot be opened. The file is closed again on return; the later reads open it anew with the path
// kept here.
KvcError KvcReader::inspect(const std::string& path)
try {
    m_info = KvcInfo();
    m_info.path = path;
    InputFile file;
    std::string message;
    if (!file.open(path, message))
        return fail(m_info, KvcError::CannotRead, 0, -1, message);
    m_info.fileSize = file.size();
    return Inspector(file, m_info).run();
} catch (const std::exception& e) {
    // Reached for example when memory for the tracks runs out. fail() clears `valid`, so a
    // half-filled result cannot be used for reading.
    return fail(m_info, KvcError::CannotRead, 0, -1, format("cannot read %s: %s", path.c_str(), e.what()));
}

namespace {

// Unlike fail(), this leaves m_info alone: an error in a later read does not make the inspected
// file invalid. Callers who need no text pass a null `message`.
KvcError report(KvcError error, std::string* message, std::string text)
{
    if (message)
        *message = std::move(text);
    return error;
}

KvcError notValid(const KvcInfo& info, std::string* message)
{
    // An empty path is how a reader that has not inspected anything is told apart from one whose
    // file was rejected.
    if (info.path.empty())
        return report(KvcError::NotValid, message, "no file has been inspected");
    return report(KvcError::NotValid, message,
                  format("%s is not a valid Kiln movie file: %s", info.path.c_str(), info.message.c_str()));
}

} // namespace

// Loads one whole track into `data` and descrambles it there. An index out of range gives
// NotValid. After a failed read `data` may hold zeros or partial bytes, so use it only when the
// result is None.
KvcError KvcReader::readAudioTrack(size_t index, std::vector<uint8_t>& data, std::string* message) const
try {
    if (!m_info.valid)
        return notValid(m_info, message);
    if (index >= m_info.audioTracks.size())
        return report(KvcError::NotValid, message, format("%s has no audio track %zu", m_info.path.c_str(), index));
    const KvcAudioTrack& track = m_info.audioTracks[index];
    InputFile file;
    std::string error;
    if (!file.open(m_info.path, error))
        return report(KvcError::CannotRead, message, error);
    // The file was validated, but may have changed since: check again.
    if (!file.seek(track.dataOffset) || track.dataSize > file.remaining())
        return report(KvcError::CannotRead, message,
                      format("%s changed since it was inspected: audio track %zu is no longer there",
                             m_info.path.c_str(), index));
    data.assign(track.dataSize, 0);
    if (!file.read(data.data(), data.size()))
        return report(KvcError::CannotRead, message,
                      format("cannot read audio track %zu data at offset %llu", index, ull(track.dataOffset)));
    // The whole track must be passed at once: the key depends on the total length and on each
    // byte's position, so scrambling piece by piece would give other bytes.
    kiln_scramble(data.data(), data.size());
    return KvcError::None;
} catch (const std::exception& e) {
    return report(KvcError::CannotRead, message, format("cannot read audio track %zu: %s", index, e.what()));
}

// Hands the packets to `visitor` in file order, one at a time. Stopping early by returning false
// is not an error and still gives None, so a visitor that stops because of a failure has to record
// that itself, as extract() does with `ok`.
KvcError KvcReader::forEachPacket(const std::function<bool(const KvcPacket&)>& visitor, std::string* message) const
try {
    if (!m_info.valid)
        return notValid(m_info, message);
    InputFile file;
    std::string error;
    if (!file.open(m_info.path, error))
        return report(KvcError::CannotRead, message, error);
    if (!file.seek(m_info.packets.firstOffset))
        return report(KvcError::CannotRead, message, format("%s changed since it was inspected", m_info.path.c_str()));
    std::vector<uint8_t> payload;
    // The inspected count sets the end of the loop, so the end marker is not read.
    for (uint64_t index = 0; index < m_info.packets.count; ++index) {
        KvcPacket packet;
        packet.index = index;
        packet.offset = file.position();
        // The header is read from the file again and its size tested before the buffer grows,
        // because the file may differ from the one inspected.
        if (!file.read(&packet.header, sizeof packet.header) || packet.header.size > file.remaining() ||
            (packet.header.type != KILN_PACKET_VIDEO && packet.header.type != KILN_PACKET_VIDEO_KEY))
            return report(KvcError::CannotRead, message,
                          format("%s changed since it was inspected: packet %llu at offset %llu is no longer there",
                                 m_info.path.c_str(), ull(index), ull(packet.offset)));
        // Never more than the largest packet, itself checked against the file.
        payload.resize(packet.header.size);
        if (!file.read(payload.data(), payload.size()))
            return report(KvcError::CannotRead, message,
                          format("cannot read packet %llu payload at offset %llu", ull(index),
                                 ull(packet.offset + kPacketHeaderSize)));
        kiln_scramble(payload.data(), payload.size());
        // Points into a buffer that the next packet overwrites, so a visitor that wants to keep
        // the bytes must copy them. For an empty payload the pointer may be null.
        packet.payload = payload.data();
        if (!visitor(packet))
            break;
    }
    return KvcError::None;
} catch (const std::exception& e) {
    return report(KvcError::CannotRead, message, format("cannot read the packets: %s", e.what()));
}

// Converts a time in units of 100 ns into ticks of the time base. With 1/30, a stamp of 333,333
// gives (333,333 * 30 + 5,000,000) / 10,000,000 = 1 after the fraction is dropped.
int64_t KvcReader::ivfTimestamp(int64_t pts100ns, uint32_t timebaseNum, uint32_t timebaseDen)
{
    // Avoids dividing by zero. A zero denominator needs no such test: it makes the numerator 0 and
    // so the result 0.
    if (timebaseNum == 0)
        return 0;
    // pts * den / (num * 10^7), exactly in 128 bits, rounded half away from zero.
    const __int128 numerator = static_cast<__int128>(pts100ns) * timebaseDen;
    const __int128 divisor = static_cast<__int128>(timebaseNum) * 10000000;
    const __int128 half = divisor / 2;
    // Integer division drops the fraction towards zero, so a negative value is negated first,
    // rounded as a positive one and negated back. -333,333 at 1/30 gives -1, the mirror of the
    // positive case.
    __int128 quotient = numerator >= 0 ? (numerator + half) / divisor : -((-numerator + half) / divisor);
    // A fine time base can push the result beyond 64 bits, so it is held at the nearest limit; a
    // plain cast would change it into an unrelated number.
    if (quotient > std::numeric_limits<int64_t>::max())
        quotient = std::numeric_limits<int64_t>::max();
    if (quotient < std::numeric_limits<int64_t>::min())
        quotient = std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(quotient);
}

namespace {

// Writes each file straight into a directory; removes them all again unless
// finished.
class DirectoryDestination : public KvcDestination {
public:
    explicit DirectoryDestination(std::string directory) : m_directory(std::move(directory)) {}
    ~DirectoryDestination() override
    {
        // A stream is still open here if an exception interrupted extraction between open() and
        // close(). It is closed before the files are removed.
        if (m_open)
            std::fclose(m_open);
        if (!m_finished) {
            for (const std::string& path : m_written)
                std::remove(path.c_str());
        }
    }

    std::FILE* open(const std::string& name, std::string& path, std::string& message) override
    {
        path = (std::filesystem::path(m_directory) / name).string();
        m_open = std::fopen(path.c_str(), "wb");
        if (!m_open) {
            message = format("cannot write %s: %s", path.c_str(), std::strerror(errno));
            return nullptr;
        }
        // Recorded as soon as the file exists, so a failure while writing it still leads to its
        // removal.
        m_written.push_back(path);
        return m_open;
    }

    bool close(std::FILE* stream, std::string& message) override
    {
        // Cleared first because fclose ends the stream even when it fails; the destructor must not
        // close it a second time.
        m_open = nullptr;
        // The error flag has to be read while the stream still exists. fclose is checked as well,
        // since it flushes the buffer and a full disk may show up only then.
        const bool failed = std::ferror(stream) != 0;
        if (std::fclose(stream) != 0 || failed) {
            message = format("cannot write %s: %s", m_written.back().c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

    bool finish(std::string&) override
    {
        // From here on the destructor keeps the files. Without this call they are all removed,
        // including those that were completed.
        m_finished = true;
        return true;
    }

private:
    std::string m_directory;
    // Each path opened so far, in order. Files are written one at a time, so close() takes the
    // last entry as the name of the stream it closes.
    std::vector<std::string> m_written;
    std::FILE* m_open = nullptr;
    bool m_finished = false;
};

bool writeAll(std::FILE* stream, const void* data, size_t size)
{
    // An empty payload counts as written without calling fwrite, as its data pointer may be null.
    return size == 0 || std::fwrite(data, 1, size, stream) == size;
}

} // namespace

// extract() relies on this order: audio names first, with the same indexes as the tracks, and the
// video name last. Changing it would write data under the wrong names.
std::vector<std::string> KvcReader::extractedNames() const
{
    std::vector<std::string> names;
    if (!m_info.valid)
        return names;
    const std::string name = std::filesystem::path(m_info.path).stem().string();
    // The first track has no number and the second gets 2: movie.kvc with two audio tracks and
    // video gives movie.ogg, movie.2.ogg and movie.ivf.
    for (size_t i = 0; i < m_info.audioTracks.size(); ++i)
        names.push_back(name + (i == 0 ? ".ogg" : format(".%zu.ogg", i + 1)));
    if (!m_info.videoTracks.empty())
        names.push_back(name + ".ivf");
    return names;
}

KvcError KvcReader::extract(const std::string& directory, KvcExtracted* written, std::string* message) const
{
    // Destroyed when this function returns, so after a failed extraction the files are already
    // gone by the time the caller sees the error.
    DirectoryDestination destination(directory);
    return extract(destination, written, message);
}

// Opens, fills and closes one file at a time, and calls finish() once after the last. Any error
// returns without finish(), which is how a destination learns that what it received is incomplete.
// If an exception interrupts a write, the open stream is left for the destination to close.
KvcError KvcReader::extract(KvcDestination& destination, KvcExtracted* written, std::string* message) const
try {
    if (!m_info.valid)
        return notValid(m_info, message);
    KvcExtracted result;
    const std::vector<std::string> names = extractedNames();
    std::string error;
    const auto writeFailed = [&](const std::string& path) {
        return report(KvcError::WriteFailed, message,
                      format("cannot write %s: %s", path.c_str(), std::strerror(errno)));
    };

    for (size_t i = 0; i < m_info.audioTracks.size(); ++i) {
        std::vector<uint8_t> data;
        // Reads the track before opening its output, so no file is created for a track that cannot
        // be read. readAudioTrack() has already filled in the message.
        const KvcError readError = readAudioTrack(i, data, message);
        if (readError != KvcError::None)
            return readError;
        std::string path;
        std::FILE* out = destination.open(names[i], path, error);
        if (!out)
            return report(KvcError::WriteFailed, message, error);
        if (!writeAll(out, data.data(), data.size())) {
            // The message is built before the stream is closed, since closing may change errno.
            const KvcError failed = writeFailed(path);
            destination.close(out, error);
            return failed;
        }
        if (!destination.close(out, error))
            return report(KvcError::WriteFailed, message, error);
        result.audioFiles.push_back(path);
    }

    if (!m_info.videoTracks.empty()) {
        // The VP8 frames are coded at the even size of the file header, and
        // that is the picture size of the IVF stream: the frames carry no
        // cropping, so the unrounded track size would not describe them.
        const kiln_video_track_header& track = m_info.videoTracks.front().header;
        const uint32_t width = m_info.header.coded_width;
        const uint32_t height = m_info.header.coded_height;
        // The IVF header has 16 bits for each dimension.
        if (width > 0xffff || height > 0xffff)
            return report(KvcError::WriteFailed, message,
                          format("picture size %ux%u is too large for an IVF file", width, height));
        std::string path;
        std::FILE* out = destination.open(names.back(), path, error);
        if (!out)
            return report(KvcError::WriteFailed, message, error);

        // The count field has 32 bits, so a larger number is held at the highest value and not cut
        // to its low bits.
        const uint32_t frames =
            m_info.packets.count > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(m_info.packets.count);
        // Starting from zeros matters for the last four bytes of the header, which nothing below
        // sets.
        uint8_t header[kIvfHeaderSize] = {};
        std::memcpy(header, "DKIF", 4);
        putLe16(header + 4, 0);
        putLe16(header + 6, kIvfHeaderSize);
        std::memcpy(header + 8, "VP80", 4);
        putLe16(header + 12, width);
        putLe16(header + 14, height);
        // The time base is seconds per tick, while IVF stores ticks per second as rate over scale,
        // so the terms swap places: 1/30 becomes rate 30, scale 1.
        putLe32(header + 16, track.timebase_den); // rate
        putLe32(header + 20, track.timebase_num); // scale
        putLe32(header + 24, frames);

        bool ok = writeAll(out, header, sizeof header);
        bool havePrevious = false;
        int64_t previous = 0;
        // There are two ways to fail: readError covers reading the packets, `ok` covers writing.
        // If the header could not be written, no packet is read.
        const KvcError readError =
            !ok ? KvcError::None
                : forEachPacket(
                      [&](const KvcPacket& packet) {
                          // Rounding can map neighbouring frames to one tick; IVF
                          // readers need strictly increasing time stamps. At the top of
                          // the range there is no later tick: the stamp stays there.
                          int64_t pts = ivfTimestamp(packet.header.pts, track.timebase_num, track.timebase_den);
                          // At a time base of 1/30, stamps of 0, 166,667 and 333,333 convert to 0,
                          // 1 and 1, and the last is raised to 2. The comparison uses the stamp as
                          // written, so one raised stamp can push the following ones up as well.
                          if (havePrevious && pts <= previous)
                              pts = previous < std::numeric_limits<int64_t>::max() ? previous + 1 : previous;
                          previous = pts;
                          havePrevious = true;
                          uint8_t frameHeader[kIvfFrameHeaderSize];
                          putLe32(frameHeader, packet.header.size);
                          putLe64(frameHeader + 4, static_cast<uint64_t>(pts));
                          ok = writeAll(out, frameHeader, sizeof frameHeader) &&
                               writeAll(out, packet.payload, packet.header.size);
                          // False ends the walk at the first failed write, so the remaining
                          // packets are not read for nothing.
                          return ok;
                      },
                      message);
        if (readError != KvcError::None || !ok) {
            // A read error already has its message from forEachPacket(); a write error gets one
            // here.
            const KvcError failed = readError != KvcError::None ? readError : writeFailed(path);
            destination.close(out, error);
            return failed;
        }
        if (!destination.close(out, error))
            return report(KvcError::WriteFailed, message, error);
        result.videoFile = path;
        result.videoFrames = m_info.packets.count;
        result.ivfWidth = width;
        result.ivfHeight = height;
    }

    if (!destination.finish(error))
        return report(KvcError::WriteFailed, message, error);
    // Filled only after finish() has succeeded, so after an error the caller's structure is
    // unchanged.
    if (written)
        *written = std::move(result);
    return KvcError::None;
} catch (const std::exception& e) {
    return report(KvcError::WriteFailed, message, format("cannot extract: %s", e.what()));
}
