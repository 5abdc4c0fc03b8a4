/*
 * Checks that KvcReader accepts movies written by the Kiln encoder, names the damage in broken
 * ones, keeps its allocations bounded and extracts audio to Ogg and video to IVF. A test movie is
 * written into a scratch directory and inspected, then info(), the packet walk or the extracted
 * files are compared with what went in. Broken files come from patching or cutting the bytes of a
 * valid one at known offsets. Extraction and audio reads are refused until an inspection has
 * succeeded, so inspect comes first in those flows.
 */
#include "compressor/kiln_encoder.h"
#include "compressor/kvcreader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocationtracker.h"
#include "files.h"
#include "kvctestmovie.h"
#include "scratchdir.h"

namespace {

// The reader must never ask for more than the file could hold, whatever a
// size field says; this much is allowed on top for stream buffers and text.
constexpr size_t kSmallAllocations = 64 * 1024;

// Result of one inspection together with its memory cost, copied out so that it outlives the
// reader that produced it.
struct Inspected {
    KvcError error;
    KvcInfo info;
    size_t largestAllocation;
};

// Tracking encloses the inspect call alone: the reader is built before it starts and info() is
// copied after it stops, so the test's own allocations don't count against the reader.
Inspected inspectTracked(const std::string& path)
{
    KvcReader reader;
    startTrackingAllocations();
    const KvcError error = reader.inspect(path);
    const size_t largest = stopTrackingAllocations();
    return {error, reader.info(), largest};
}

// Overwrites four bytes in host byte order. The copy through memcpy allows an unaligned offset;
// nothing is bounds-checked, so offset + 4 must not exceed the size.
void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(&bytes[offset], &value, 4);
}
void put64(std::vector<uint8_t>& bytes, size_t offset, int64_t value)
{
    std::memcpy(&bytes[offset], &value, 8);
}
uint32_t get32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, &bytes[offset], 4);
    return value;
}

// VP8 key frames carry the start code 9d 01 2a after their 3-byte frame tag.
bool isVp8KeyFrame(const uint8_t* data, size_t size)
{
    // The size test comes first so that the reads up to data[5] stay inside the payload. In a VP8
    // frame tag a clear lowest bit means a key frame.
    return size >= 10 && (data[0] & 1) == 0 && data[3] == 0x9d && data[4] == 0x01 && data[5] == 0x2a;
}

// Compares one inspection with three sources: the movie that was written, the size of the file on
// disk, and a second pass over the packets that recomputes the summary.
TEST(KvcReaderValid, FilesWrittenByTheCompressor)
{
    struct Case {
        const char* name;
        unsigned width, height;
        int frames;
        size_t oggSize; // 0: no audio track
    };
    // The odd 33x17 picture has a larger coded size, 34x18, so the two sizes can't be confused.
    // The second movie's 40 frames exceed the limit of 32 asserted for the key interval below.
    const Case cases[] = {
        {"odd size with audio", 33, 17, 12, 500},
        {"even size without audio", 64, 48, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        TestMovie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.frames = c.frames;
        if (c.oggSize)
            movie.ogg = fakeOgg(c.oggSize);
        const std::string path = dir.file("movie.kvc");
        ASSERT_EQ(writeTestMovie(path, movie), "");

        KvcReader reader;
        ASSERT_EQ(reader.inspect(path), KvcError::None) << reader.info().message;
        const KvcInfo& info = reader.info();
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.error, KvcError::None);
        EXPECT_EQ(info.errorOffset, -1);
        EXPECT_EQ(info.fileSize, readBytes(path).size());
        // The unary + hands over a copy of the field. EXPECT_EQ takes its arguments by reference,
        // and a field of a packed struct can't be bound to one.
        EXPECT_EQ(+info.header.coded_width, movie.codedWidth);
        EXPECT_EQ(+info.header.coded_height, movie.codedHeight);
        EXPECT_EQ(+info.header.audio_track_count, c.oggSize ? 1u : 0u);
        EXPECT_EQ(+info.header.video_track_count, 1u);

        // Running position of the next track. With 500 bytes of audio, the track header at 72
        // takes 96 bytes, its data starts at 168, the video track follows at 668 and the first
        // packet at 764. Without audio the video track is at 72 and the first packet at 168.
        uint64_t offset = 72;
        ASSERT_EQ(info.audioTracks.size(), c.oggSize ? 1u : 0u);
        if (c.oggSize) {
            EXPECT_EQ(info.audioTracks[0].offset, 72u);
            EXPECT_EQ(info.audioTracks[0].dataOffset, 168u);
            EXPECT_EQ(info.audioTracks[0].dataSize, c.oggSize);
            offset = 168 + c.oggSize;
            std::vector<uint8_t> audio;
            EXPECT_EQ(reader.readAudioTrack(0, audio), KvcError::None);
            // Audio is stored scrambled, so equality with the original Ogg bytes also proves that
            // the reader descrambled it.
            EXPECT_EQ(audio, movie.ogg);
        }
        ASSERT_EQ(info.videoTracks.size(), 1u);
        EXPECT_EQ(info.videoTracks[0].offset, offset);
        EXPECT_EQ(+info.videoTracks[0].header.width, c.width);
        EXPECT_EQ(+info.videoTracks[0].header.height, c.height);
        EXPECT_STREQ(info.videoTracks[0].header.name, "Kiln Video Track 0");

        const KvcPacketSummary& p = info.packets;
        EXPECT_EQ(p.firstOffset, offset + 96);
        EXPECT_EQ(p.count, static_cast<uint64_t>(c.frames));
        EXPECT_GE(p.keyCount, 1u);
        EXPECT_EQ(p.largestPayload, +info.header.max_packet_size);
        EXPECT_EQ(p.firstPts, 0);
        EXPECT_EQ(p.lastPts, movie.pts.back());
        EXPECT_GT(p.maxKeyInterval, 0u);
        EXPECT_LE(p.maxKeyInterval, 32u);
        EXPECT_TRUE(p.endMarker);
        // The end marker is a bare 16-byte packet header with no payload, and it has to be the
        // last thing in the file.
        EXPECT_EQ(p.endMarkerOffset, info.fileSize - 16);

        // The streamed packets agree with the summary and descramble to VP8.
        uint64_t count = 0, keys = 0, total = 0;
        uint32_t largest = 0;
        // Packets lie back to back: each one starts 16 header bytes plus one payload after the
        // previous. A gap or overlap shows up as a wrong offset at the next packet.
        uint64_t expectedOffset = p.firstOffset;
        EXPECT_EQ(reader.forEachPacket([&](const KvcPacket& packet) {
            EXPECT_EQ(packet.index, count);
            EXPECT_EQ(packet.offset, expectedOffset);
            EXPECT_EQ(+packet.header.pts, movie.pts[count]);
            const bool key = packet.header.type == KILN_PACKET_VIDEO_KEY;
            // Ties the type in the packet header to the payload itself: a packet marked as key
            // must hold a VP8 key frame, and any other packet must not.
            EXPECT_EQ(isVp8KeyFrame(packet.payload, packet.header.size), key) << "packet " << count;
            keys += key;
            total += packet.header.size;
            largest = std::max(largest, uint32_t{packet.header.size});
            expectedOffset += 16 + packet.header.size;
            ++count;
            return true;
        }),
                  KvcError::None);
        EXPECT_EQ(count, p.count);
        EXPECT_EQ(keys, p.keyCount);
        EXPECT_EQ(total, p.totalPayload);
        EXPECT_EQ(largest, p.largestPayload);
    }
}

// A recording that never received a frame is still a valid file, and extracting it succeeds
// without writing anything.
TEST(KvcReaderValid, CreatedAndDestroyedFileHasNoTracksOrPackets)
{
    ScratchDir dir;
    const std::string path = dir.file("empty.kvc");
    kiln_encoder_config config{};
    config.timebase_num = 1;
    config.timebase_den = 30;
    config.target_bitrate = 1000;
    config.deadline = KILN_DEADLINE_REALTIME;
    config.width = 16;
    config.height = 16;
    int error = 0;
    // No frame is encoded between create and destroy, so the file holds just the 72-byte header
    // and the 16-byte end marker, 88 bytes in all.
    kiln_encoder_destroy(kiln_encoder_create(path.c_str(), &config, &error));
    ASSERT_EQ(error, 0);
    ASSERT_EQ(readBytes(path).size(), 88u);

    KvcReader reader;
    ASSERT_EQ(reader.inspect(path), KvcError::None) << reader.info().message;
    EXPECT_TRUE(reader.info().videoTracks.empty());
    EXPECT_EQ(reader.info().packets.count, 0u);
    // With no tracks and no packets the end marker directly follows the file header.
    EXPECT_EQ(reader.info().packets.endMarkerOffset, 72u);
    KvcExtracted written;
    ASSERT_EQ(reader.extract(dir.path(), &written), KvcError::None);
    EXPECT_TRUE(written.audioFiles.empty());
    EXPECT_TRUE(written.videoFile.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.ivf")));
}

// Offsets of the parts of the damaged-file fixture, found from the bytes.
struct Layout {
    size_t size = 0;
    // Fixed, because the first audio track always starts right after the file header: 72 + 96.
    size_t audioData = 168;
    size_t audioSize = 0;
    size_t videoTrack = 0;
    size_t packet0 = 0;
    size_t packet1 = 0;
    size_t endMarker = 0;
    uint32_t packets = 0;
};

// Gives each test a fresh valid movie with audio, both on disk and in memory, plus the offsets
// needed to damage it. GoogleTest builds a new fixture per test, and the tests alter copies of the
// bytes, so valid stays intact.
class KvcReaderDamaged : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestMovie movie;
        movie.width = 33;
        movie.height = 17;
        movie.frames = 6;
        movie.ogg = fakeOgg(300);
        base = dir.file("base.kvc");
        ASSERT_EQ(writeTestMovie(base, movie), "");
        valid = readBytes(base);
        layout.size = valid.size();
        layout.audioSize = 300;
        // The audio size is known, so the video track starts at 468 and the first packet at 564.
        // The second packet can only be found by reading the first one's payload size, which sits
        // 8 bytes into its header.
        layout.videoTrack = 168 + 300;
        layout.packet0 = layout.videoTrack + 96;
        layout.packet1 = layout.packet0 + 16 + get32(valid, layout.packet0 + 8);
        layout.endMarker = layout.size - 16;
        layout.packets = movie.frames;
        // Confirms that the last 16 bytes really are the end marker, as the offsets above assume.
        // A fatal failure here keeps the test body from running on a wrong layout.
        ASSERT_EQ(get32(valid, layout.endMarker + 12), KILN_PACKET_END);
    }

    ScratchDir dir;
    std::string base;
    std::vector<uint8_t> valid;
    Layout layout;
};

// Runs a table of damages, each applied to its own copy of the valid file, and checks the error
// code, the message, the packet index and the memory used. The offsets in the messages matter as
// much as the codes, since they tell where the file is broken.
TEST_F(KvcReaderDamaged, EachDamageIsNamedWithItsPlace)
{
    const Layout& L = layout;
    const auto at = [](size_t offset) { return "at offset " + std::to_string(offset); };
    // Returns a damage that shortens the file. The size is captured by value because the inner
    // lambda is called long after cut has returned.
    const auto cut = [](size_t size) { return [size](std::vector<uint8_t>& b) { b.resize(size); }; };
    struct Case {
        std::string name;
        std::function<void(std::vector<uint8_t>&)> damage;
        KvcError error;
        std::string message; // a part of the message naming the problem and its place
        int64_t packet;      // expected packet index, -1 none
    };
    // The fixed seed makes the garbage the same on every run. The case that uses it captures the
    // generator by reference, so it must outlive the table.
    std::mt19937 random(12345);
    // File header fields are patched by offset: version at 8, audio, caption and video track
    // counts at 40, 44 and 48, largest payload at 52. In an uncounted audio track the reader takes
    // the audio header for a video header, so 1 channel and 44100 Hz are reported as a 1x44100
    // picture. When the end marker is missing, cut or malformed, the packet index is the number of
    // packets before it, here 6.
    const std::vector<Case> cases = {
        {"empty file", cut(0), KvcError::Truncated, "the file is 0 bytes, shorter than the 72-byte file header", -1},
        {"cut inside the file header", cut(40), KvcError::Truncated, "the file is 40 bytes", -1},
        {"cut inside the audio track header", cut(72 + 50), KvcError::Truncated,
         "audio track 0 at offset 72: the track header is cut off, only 50 of its 96 bytes", -1},
        {"cut inside the audio data", cut(L.audioData + 100), KvcError::SizeOutOfRange,
         "audio track 0 at offset 72: data size 300 runs past the end of the file (100 bytes left)", -1},
        {"cut inside the video track header", cut(L.videoTrack + 10), KvcError::Truncated,
         "video track 0 " + at(L.videoTrack) + ": the track header is cut off", -1},
        {"cut inside a packet header", cut(L.packet0 + 5), KvcError::Truncated,
         "packet 0 " + at(L.packet0) + ": the packet header is cut off, only 5 of its 16 bytes", 0},
        {"cut inside a payload", cut(L.packet1 + 16 + 3), KvcError::SizeOutOfRange,
         "packet 1 " + at(L.packet1) + ": payload size", 1},
        {"cut before the end marker", cut(L.endMarker), KvcError::MissingEndMarker,
         "the file ends " + at(L.endMarker) + " after " + std::to_string(L.packets) + " packets without an end marker",
         L.packets},
        {"cut inside the end marker", cut(L.endMarker + 8), KvcError::Truncated,
         "packet " + std::to_string(L.packets) + " " + at(L.endMarker) + ": the packet header is cut off", L.packets},
        {"zero bytes", [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.end(), 0); }, KvcError::BadMagic,
         "offset 0: magic is \"\\x00\\x00\\x00\\x00\"", -1},
        {"random garbage",
         [&](std::vector<uint8_t>& b) {
             // Each byte is replaced, the magic included, so the check at the very start of the
             // file is the one that has to fail.
             for (uint8_t& byte : b)
                 byte = static_cast<uint8_t>(random());
         },
         KvcError::BadMagic, "not a Kiln movie file", -1},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[5] = 'X'; }, KvcError::BadMagic,
         "magic is \"QVT \" \"KXLN\", expected \"QVT \" \"KILN\"", -1},
        {"wrong version", [](std::vector<uint8_t>& b) { put32(b, 8, 11); }, KvcError::BadVersion,
         "offset 8: format version is 11, expected 10", -1},
        {"video track not counted", [](std::vector<uint8_t>& b) { put32(b, 48, 0); }, KvcError::BadTrackCount,
         "packet 0 " + at(L.videoTrack) + ": a track header is here instead", 0},
        {"one video track too many", [](std::vector<uint8_t>& b) { put32(b, 48, 2); }, KvcError::BadTrackCount,
         "video track 1 " + at(L.packet0) + ": a packet header is here instead", -1},
        {"audio track not counted", [](std::vector<uint8_t>& b) { put32(b, 40, 0); }, KvcError::BadTrackHeader,
         "video track 0 at offset 72: picture size 1x44100 does not round to the coded size 34x18", -1},
        {"huge audio track count", [](std::vector<uint8_t>& b) { put32(b, 40, 0xffffffffu); }, KvcError::BadTrackCount,
         "the file header counts 4294967295 audio, 0 caption and 1 video tracks", -1},
        {"huge caption track count", [](std::vector<uint8_t>& b) { put32(b, 44, 0x7fffffffu); }, KvcError::Truncated,
         "the track header is cut off", -1},
        {"header never rewritten",
         [](std::vector<uint8_t>& b) {
             // With all the remaining counts at zero the reader expects packets right after the
             // file header, but finds the audio track header at offset 72.
             put32(b, 40, 0);
             put32(b, 48, 0);
             put32(b, 52, 0);
         },
         KvcError::BadTrackCount, "packet 0 at offset 72: a track header is here instead", 0},
        {"huge audio data size", [](std::vector<uint8_t>& b) { put32(b, 72 + 88, 0xfffffff0u); },
         KvcError::SizeOutOfRange, "audio track 0 at offset 72: data size 4294967280 runs past the end", -1},
        {"huge packet size", [&](std::vector<uint8_t>& b) { put32(b, L.packet1 + 8, 0xfffffff0u); },
         KvcError::SizeOutOfRange, "packet 1 " + at(L.packet1) + ": payload size 4294967280 runs past the end", 1},
        {"audio data not Ogg", [&](std::vector<uint8_t>& b) { b[L.audioData] ^= 0xff; }, KvcError::BadTrackHeader,
         "audio track 0 at offset 72: its 300 bytes of data at offset 168 are not an Ogg stream", -1},
        {"audio bits per sample", [](std::vector<uint8_t>& b) { put32(b, 72 + 76, 24); }, KvcError::BadTrackHeader,
         "audio track 0 at offset 72: bits per sample is 24, expected 16", -1},
        {"video time base zero", [&](std::vector<uint8_t>& b) { put32(b, L.videoTrack + 80, 0); },
         KvcError::BadTrackHeader, "video track 0 " + at(L.videoTrack) + ": time base 1/0 has a zero term", -1},
        {"video size against coded size", [&](std::vector<uint8_t>& b) { put32(b, L.videoTrack + 68, 35); },
         KvcError::BadTrackHeader, "picture size 35x17 does not round to the coded size 34x18", -1},
        {"unknown packet type", [&](std::vector<uint8_t>& b) { put32(b, L.packet1 + 12, 3); }, KvcError::BadPacketType,
         "packet 1 " + at(L.packet1) + ": type 3 is not a packet type", 1},
        {"first packet not a key frame", [&](std::vector<uint8_t>& b) { put32(b, L.packet0 + 12, 2); },
         KvcError::FirstPacketNotKey, "packet 0 " + at(L.packet0) + ": the first packet is not a key frame", 0},
        {"largest payload too large", [](std::vector<uint8_t>& b) { put32(b, 52, get32(b, 52) + 1); },
         KvcError::LargestPayloadMismatch, "file header at offset 52: largest packet payload is", -1},
        {"largest payload zero", [](std::vector<uint8_t>& b) { put32(b, 52, 0); }, KvcError::LargestPayloadMismatch,
         "largest packet payload is 0 bytes, but the largest packet in the file has", -1},
        {"end marker missing, file ends at a packet", [&](std::vector<uint8_t>& b) { b.resize(L.endMarker); },
         KvcError::MissingEndMarker, "without an end marker", L.packets},
        {"end marker with a size",
         [&](std::vector<uint8_t>& b) {
             // Four bytes are appended to match the new size, so the payload is complete and the
             // size of the marker itself is the only thing wrong.
             put32(b, L.endMarker + 8, 4);
             b.insert(b.end(), 4, 0);
         },
         KvcError::BadEndMarker,
         "end marker " + at(L.endMarker) + " (after packet " + std::to_string(L.packets) + "): time stamp 0 and size 4",
         L.packets},
        {"end marker with a time stamp", [&](std::vector<uint8_t>& b) { put64(b, L.endMarker, 99); },
         KvcError::BadEndMarker, "time stamp 99 and size 0", L.packets},
        {"bytes after the end marker", [](std::vector<uint8_t>& b) { b.insert(b.end(), 5, 0x41); },
         KvcError::DataAfterEnd,
         "5 bytes at offset " + std::to_string(L.size) + " after the end marker " + at(L.endMarker), -1},
        {"a second end marker", [&](std::vector<uint8_t>& b) { b.insert(b.end(), b.end() - 16, b.end()); },
         KvcError::DataAfterEnd, "16 bytes at offset " + std::to_string(L.size), -1},
    };

    const std::string path = dir.file("damaged.kvc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the valid bytes again keeps one case's damage out of the next.
        std::vector<uint8_t> bytes = valid;
        c.damage(bytes);
        ASSERT_TRUE(writeBytes(path, bytes));
        const Inspected result = inspectTracked(path);
        EXPECT_EQ(result.error, c.error) << kvcErrorName(result.error) << ": " << result.info.message;
        EXPECT_FALSE(result.info.valid);
        EXPECT_EQ(result.info.error, result.error);
        // Only a part of the message is compared, so the wording around it may change freely as
        // long as the problem and its place remain.
        EXPECT_NE(result.info.message.find(c.message), std::string::npos)
            << "message: " << result.info.message << "\nexpected to contain: " << c.message;
        EXPECT_EQ(result.info.errorPacket, c.packet);
        // A valid file reports -1 here, so each damage has to come with a real position.
        EXPECT_GE(result.info.errorOffset, 0);
        // The limit follows the actual file size and not the sizes written in it: a header
        // claiming 4294967280 bytes gives no right to allocate them.
        EXPECT_LE(result.largestAllocation, bytes.size() + kSmallAllocations);

        // An invalid file is refused for extraction.
        KvcReader reader;
        // The reader used inside inspectTracked is gone, so a new one has to inspect the file
        // before it can refuse it. The refusal must repeat the reason found by the inspection.
        reader.inspect(path);
        std::string message;
        EXPECT_EQ(reader.extract(dir.file("out"), nullptr, &message), KvcError::NotValid);
        EXPECT_NE(message.find(result.info.message), std::string::npos);
    }
    // One check after the loop covers all the cases, since they share the same file name and
    // output directory.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/damaged.ivf")));
}

// Cuts the file at each length from 0 to one byte short of complete. None of these can be valid,
// because the end marker occupies the last 16 bytes; a cut within it leaves a partial header, and
// a cut just before it leaves no marker.
TEST_F(KvcReaderDamaged, EveryTruncationIsInvalid)
{
    const std::string path = dir.file("cut.kvc");
    for (size_t size = 0; size < valid.size(); ++size) {
        ASSERT_TRUE(writeBytes(path, std::vector<uint8_t>(valid.begin(), valid.begin() + size)));
        const Inspected result = inspectTracked(path);
        ASSERT_NE(result.error, KvcError::None) << "cut at " << size;
        ASSERT_FALSE(result.info.message.empty()) << "cut at " << size;
        // Tighter as the file shrinks: at a length of 0 only the fixed allowance remains.
        ASSERT_LE(result.largestAllocation, size + kSmallAllocations) << "cut at " << size;
    }
}

TEST_F(KvcReaderDamaged, CorruptedBytesNeverCrashOrOverAllocate)
{
    // Damage outside the payloads is found; damage inside a payload can't be,
    // so only the absence of a crash and of a large allocation is asserted.
    std::mt19937 random(777);
    const std::string path = dir.file("flipped.kvc");
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = valid;
        // One to eight bytes are replaced per round. A replacement may repeat the old value, so
        // some rounds can leave the file unchanged.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            const size_t at = random() % bytes.size();
            bytes[at] = static_cast<uint8_t>(random());
        }
        ASSERT_TRUE(writeBytes(path, bytes));
        const Inspected result = inspectTracked(path);
        // Either outcome is accepted, but the valid flag and the returned error must agree, and an
        // invalid file needs a message.
        ASSERT_EQ(result.info.valid, result.error == KvcError::None);
        if (!result.info.valid) {
            ASSERT_FALSE(result.info.message.empty());
        }
        ASSERT_LE(result.largestAllocation, bytes.size() + kSmallAllocations) << "round " << round;
    }
}

// The track lists cost at most a quarter more than the track headers they
// describe, however many tracks a file holds or its header counts.
TEST(KvcReaderMemory, ManyTracksAskForLittleMoreThanTheFile)
{
    struct Case {
        const char* name;
        uint32_t tracks;        // written to the file
        bool audio;             // audio tracks (4 bytes of data each), else caption tracks
        uint32_t countedTracks; // in the file header
        KvcError error;
    };
    // In the second case the count is far above what is stored. The reader gets through the
    // 100,000 real headers, then finds only the 16 bytes of the end marker where a 72-byte header
    // should be, and stops with Truncated.
    const Case cases[] = {
        {"100,000 caption tracks", 100000, false, 100000, KvcError::None},
        {"100,000 caption tracks, counted as 2^32 - 1", 100000, false, 0xffffffffu, KvcError::Truncated},
        {"20,000 audio tracks", 20000, true, 20000, KvcError::None},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new vector is zeroed, so the counts and the largest payload that aren't set below
        // stay 0, which suits a file without packets.
        std::vector<uint8_t> bytes(72);
        std::memcpy(&bytes[0], "QVT KILN", 8);
        put32(bytes, 8, KILN_FORMAT_VERSION);
        put32(bytes, c.audio ? 40 : 44, c.countedTracks);
        for (uint32_t i = 0; i < c.tracks; ++i) {
            const size_t at = bytes.size();
            if (c.audio) {
                // An audio track is a 96-byte header directly followed by its data, here 4 bytes.
                // The fields set below are one channel, 22050 Hz, 16 bits per sample and the data
                // size.
                bytes.resize(at + 96 + 4);
                bytes[at + 4] = 'a';
                put32(bytes, at + 68, 1);
                put32(bytes, at + 72, 22050);
                put32(bytes, at + 76, 16);
                put32(bytes, at + 88, 4);
                std::memcpy(&bytes[at + 96], "OggS", 4);
                // The reader looks for the Ogg signature after descrambling, so it has to be
                // stored scrambled. The length passed is part of the key and must equal the data
                // size in the header.
                kiln_scramble(&bytes[at + 96], 4);
            } else {
                // Caption headers are 72 bytes. The fill value goes only into the newly added
                // bytes and varies with the track, and the file must pass whatever they contain.
                bytes.resize(at + 72, static_cast<uint8_t>(i));
            }
        }
        // The end marker's time stamp and size must be 0, which the zeroed bytes already are; its
        // type goes into the last four.
        bytes.resize(bytes.size() + 16);
        put32(bytes, bytes.size() - 4, KILN_PACKET_END);
        const std::string path = dir.file("tracks.kvc");
        ASSERT_TRUE(writeBytes(path, bytes));

        const Inspected result = inspectTracked(path);
        EXPECT_EQ(result.error, c.error) << result.info.message;
        // Holds for the failing case too: the tracks read before the error stay in the lists.
        EXPECT_EQ(result.info.audioTracks.size() + result.info.captionTracks.size(), c.tracks);
        // For 100,000 caption tracks the file has 7,200,088 bytes, so the largest request may be
        // 9,065,646 bytes: the file, a quarter of it and the fixed allowance.
        EXPECT_LE(result.largestAllocation, bytes.size() + bytes.size() / 4 + kSmallAllocations);
    }
}

// Uses one reader in three states: nothing inspected, a file that can't be opened, and a
// directory. Failed inspections must leave it refusing reads, with a message for the latest
// attempt.
TEST(KvcReaderErrors, MissingFileAndUninspectedReader)
{
    KvcReader reader;
    std::string message;
    EXPECT_EQ(reader.extract("/tmp", nullptr, &message), KvcError::NotValid);
    EXPECT_EQ(message, "no file has been inspected");

    EXPECT_EQ(reader.inspect("/nonexistent/dir/movie.kvc"), KvcError::CannotRead);
    EXPECT_FALSE(reader.info().valid);
    EXPECT_NE(reader.info().message.find("cannot open /nonexistent/dir/movie.kvc"), std::string::npos);
    std::vector<uint8_t> data;
    EXPECT_EQ(reader.readAudioTrack(0, data), KvcError::NotValid);

    // On Linux a directory can be opened for reading and fails only when read, so it gets its own
    // message and a file size of 0.
    EXPECT_EQ(reader.inspect("/tmp"), KvcError::CannotRead);
    EXPECT_EQ(reader.info().message, "cannot read /tmp: it is a directory");
    EXPECT_EQ(reader.info().fileSize, 0u);
}

TEST(KvcReaderErrors, RunningOutOfMemoryIsAnErrorNotAnException)
{
    ScratchDir dir;
    TestMovie movie;
    movie.width = 16;
    movie.height = 16;
    movie.frames = 2;
    // Twice the limit of 100000 set below, so the buffer for the audio data is a request that must
    // fail, while the small ones still succeed.
    movie.ogg = fakeOgg(200000);
    const std::string path = dir.file("movie.kvc");
    ASSERT_EQ(writeTestMovie(path, movie), "");

    KvcReader reader;
    startTrackingAllocations();
    failAllocationsAbove(100000);
    const KvcError inspected = reader.inspect(path);
    stopTrackingAllocations();
    EXPECT_EQ(inspected, KvcError::CannotRead);
    EXPECT_EQ(reader.info().message, "cannot read " + path + ": std::bad_alloc");

    // The same reader recovers once memory is available again. No call resets the limit, so this
    // also relies on stopTrackingAllocations having lifted it.
    ASSERT_EQ(reader.inspect(path), KvcError::None);
    std::vector<uint8_t> data;
    std::string message;
    startTrackingAllocations();
    failAllocationsAbove(100000);
    const KvcError read = reader.readAudioTrack(0, data, &message);
    stopTrackingAllocations();
    EXPECT_EQ(read, KvcError::CannotRead);
    EXPECT_EQ(message, "cannot read audio track 0: std::bad_alloc");
}

// The file counts time in units of 100 ns and IVF in ticks of num/den seconds, so the result is
// pts * den / (num * 10000000), rounded to the nearest tick.
TEST(KvcReaderIvf, TimestampsAreConvertedAndRounded)
{
    struct Case {
        int64_t pts;
        uint32_t num, den;
        int64_t expected;
    };
    // 333333 at 1/30 gives 0.999999, hence 1. 10000000 at 1001/30000 gives 29.97, hence 30. In the
    // last two rows the product exceeds 64 bits: with the file's own unit the exact value must
    // still come back, while the larger rate gives a result about 429 times too big, which stops
    // at the maximum.
    const Case cases[] = {
        {0, 1, 30, 0},
        {333333, 1, 30, 1}, // 0.999999 frames
        {29 * 333333, 1, 30, 29},
        {10000000, 1001, 30000, 30}, // one second at 29.97
        {5000000, 1, 1, 1},          // exactly half rounds away from zero
        {4999999, 1, 1, 0},
        {-5000000, 1, 1, -1},
        {-4999999, 1, 1, 0},
        {10000000, 1, 1000, 1000}, // milliseconds
        {123, 1, 10000000, 123},   // the file's own unit
        {std::numeric_limits<int64_t>::max(), 1, 10000000, std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<int64_t>::max(), 1, 0xffffffffu, std::numeric_limits<int64_t>::max()}, // clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(KvcReader::ivfTimestamp(c.pts, c.num, c.den), c.expected) << c.pts << " at " << c.num << "/" << c.den;
}

// An IVF file taken apart for comparison. wellFormed stays false unless the frames end exactly at
// the end of the file.
struct IvfFile {
    std::string signature, fourcc;
    uint16_t version = 0, headerSize = 0, width = 0, height = 0;
    uint32_t rate = 0, scale = 0, frameCount = 0;
    struct Frame {
        int64_t pts;
        std::vector<uint8_t> data;
    };
    std::vector<Frame> frames;
    bool wellFormed = false;
};

// Reads the 32-byte file header, then frames that each have a 12-byte header: a 32-bit size and a
// 64-bit time stamp. On a cut-off file it returns what was read so far with wellFormed still
// false.
IvfFile parseIvf(const std::vector<uint8_t>& bytes)
{
    IvfFile ivf;
    if (bytes.size() < 32)
        return ivf;
    ivf.signature.assign(bytes.begin(), bytes.begin() + 4);
    std::memcpy(&ivf.version, &bytes[4], 2);
    std::memcpy(&ivf.headerSize, &bytes[6], 2);
    ivf.fourcc.assign(bytes.begin() + 8, bytes.begin() + 12);
    std::memcpy(&ivf.width, &bytes[12], 2);
    std::memcpy(&ivf.height, &bytes[14], 2);
    std::memcpy(&ivf.rate, &bytes[16], 4);
    std::memcpy(&ivf.scale, &bytes[20], 4);
    std::memcpy(&ivf.frameCount, &bytes[24], 4);
    size_t offset = 32;
    while (offset + 12 <= bytes.size()) {
        IvfFile::Frame frame;
        const uint32_t size = get32(bytes, offset);
        std::memcpy(&frame.pts, &bytes[offset + 4], 8);
        offset += 12;
        // offset can't exceed the file size here, so the subtraction doesn't wrap round, and a
        // size that is too large is caught before the copy.
        if (size > bytes.size() - offset)
            return ivf;
        frame.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        offset += size;
        ivf.frames.push_back(std::move(frame));
    }
    // Fewer than 12 leftover bytes end the loop without being consumed, so they show up here as a
    // mismatch.
    ivf.wellFormed = offset == bytes.size();
    return ivf;
}

TEST(KvcReaderExtract, WritesOggAndIvfNamedAfterTheFile)
{
    ScratchDir dir;
    TestMovie movie;
    movie.width = 33;
    movie.height = 17;
    movie.frames = 8;
    movie.timebaseNum = 1001;
    movie.timebaseDen = 30000;
    movie.ogg = fakeOgg(777);
    // Times closer together than one tick of the time base must still give
    // increasing IVF time stamps.
    movie.pts = {0, 1, 2, 3336666, 3336667, 6673333, 10010000, 10010001};
    // The space and the extra dot check that only the last extension is replaced, giving "my
    // movie.v2.ogg" and "my movie.v2.ivf".
    const std::string path = dir.file("my movie.v2.kvc");
    ASSERT_EQ(writeTestMovie(path, movie), "");

    KvcReader reader;
    ASSERT_EQ(reader.inspect(path), KvcError::None) << reader.info().message;
    KvcExtracted written;
    std::string message;
    ASSERT_EQ(reader.extract(dir.path(), &written, &message), KvcError::None) << message;
    ASSERT_EQ(written.audioFiles.size(), 1u);
    EXPECT_EQ(written.audioFiles[0], dir.file("my movie.v2.ogg"));
    EXPECT_EQ(written.videoFile, dir.file("my movie.v2.ivf"));
    EXPECT_EQ(readBytes(written.audioFiles[0]), movie.ogg);

    const IvfFile ivf = parseIvf(readBytes(written.videoFile));
    ASSERT_TRUE(ivf.wellFormed);
    EXPECT_EQ(ivf.signature, "DKIF");
    EXPECT_EQ(ivf.version, 0);
    EXPECT_EQ(ivf.headerSize, 32);
    EXPECT_EQ(ivf.fourcc, "VP80");
    // IVF gets the coded size, rounded up from the 33x17 picture.
    EXPECT_EQ(ivf.width, 34);
    EXPECT_EQ(ivf.height, 18);
    // Rate and scale are the time base turned round: the denominator becomes the rate and the
    // numerator the scale.
    EXPECT_EQ(ivf.rate, 30000u);
    EXPECT_EQ(ivf.scale, 1001u);
    EXPECT_EQ(ivf.frameCount, 8u);
    ASSERT_EQ(ivf.frames.size(), 8u);

    // One tick is about 333667 units. Stamps 0, 1 and 2 all round to 0, so the later two are
    // raised to 1 and 2. 3336666 and 3336667 both round to 10, so the second becomes 11; 10010000
    // and 10010001 both give 30, so the last becomes 31.
    const std::vector<int64_t> expectedPts = {0, 1, 2, 10, 11, 20, 30, 31};
    std::vector<int64_t> pts;
    for (const IvfFile::Frame& frame : ivf.frames)
        pts.push_back(frame.pts);
    EXPECT_EQ(pts, expectedPts);

    // The IVF frames must hold the same descrambled bytes, in the same order, as the packet walk
    // delivers.
    size_t index = 0;
    reader.forEachPacket([&](const KvcPacket& packet) {
        EXPECT_EQ(ivf.frames[index].data, std::vector<uint8_t>(packet.payload, packet.payload + packet.header.size))
            << "frame " << index;
        ++index;
        return true;
    });
    EXPECT_EQ(index, 8u);
}

TEST(KvcReaderExtract, TimestampsAtTheTopOfTheRangeStayThere)
{
    // A file whose time stamps reach the largest 64-bit value (written by
    // something else, or damaged): the IVF stamps never wrap round to
    // negative values, they stop at the top.
    ScratchDir dir;
    TestMovie movie;
    movie.width = 16;
    movie.height = 16;
    movie.frames = 5;
    movie.timebaseNum = 1;
    movie.timebaseDen = 10000000; // one IVF tick per 100 ns: stamps pass through unchanged
    movie.pts = ptsAt30fps(movie.frames);
    const std::string path = dir.file("top.kvc");
    ASSERT_EQ(writeTestMovie(path, movie), "");

    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    // The fourth stamp goes backwards and the last repeats the third, so both would need a value
    // above the largest one to keep increasing.
    const std::vector<int64_t> stored = {top - 3, top - 1, top, top - 7, top};
    std::vector<uint8_t> bytes = readBytes(path);
    {
        KvcReader reader;
        ASSERT_EQ(reader.inspect(path), KvcError::None) << reader.info().message;
        size_t index = 0;
        reader.forEachPacket([&](const KvcPacket& packet) {
            // A packet's offset is that of its header, which begins with the 64-bit time stamp.
            // Only the copy in memory is patched during the walk; the file is rewritten after this
            // reader is gone.
            put64(bytes, packet.offset, stored.at(index++));
            return true;
        });
        ASSERT_EQ(index, stored.size());
    }
    ASSERT_TRUE(writeBytes(path, bytes));

    KvcReader reader;
    // The patched stamps don't make the file invalid, even though they aren't in order.
    ASSERT_EQ(reader.inspect(path), KvcError::None) << reader.info().message;
    KvcExtracted written;
    std::string message;
    ASSERT_EQ(reader.extract(dir.path(), &written, &message), KvcError::None) << message;
    const IvfFile ivf = parseIvf(readBytes(written.videoFile));
    ASSERT_TRUE(ivf.wellFormed);
    std::vector<int64_t> pts;
    for (const IvfFile::Frame& frame : ivf.frames)
        pts.push_back(frame.pts);
    // The first three pass unchanged. The other two can't be raised above their predecessor and
    // stay at the maximum, so at the top of the range stamps may repeat.
    EXPECT_EQ(pts, (std::vector<int64_t>{top - 3, top - 1, top, top, top}));
}

// Covers a target that can't be opened and one that fails during writing. The second part needs a
// special device and is skipped without it, after the first part has already run.
TEST(KvcReaderExtract, WriteFailuresAreReportedAndLeaveNoFile)
{
    ScratchDir dir;
    TestMovie movie;
    movie.width = 16;
    movie.height = 16;
    movie.frames = 2;
    movie.ogg = fakeOgg(100);
    const std::string path = dir.file("movie.kvc");
    ASSERT_EQ(writeTestMovie(path, movie), "");
    KvcReader reader;
    ASSERT_EQ(reader.inspect(path), KvcError::None);

    std::string message;
    EXPECT_EQ(reader.extract(dir.file("missing/dir"), nullptr, &message), KvcError::WriteFailed);
    // The missing directory isn't created, and the audio file is the first output to fail.
    EXPECT_NE(message.find("cannot write " + dir.file("missing/dir/movie.ogg")), std::string::npos) << message;

    // A full disk: the video file fails part way, and the extraction leaves
    // neither of its files.
    const std::string device = makeFullDevice(testDirectory("device"));
    if (device.empty())
        GTEST_SKIP() << "only root may make the device";
    const std::string out = dir.file("full");
    std::filesystem::create_directories(out);
    // The link has the name of the video output, so the video data goes to the full device while
    // the audio file is written normally into the real directory.
    std::filesystem::create_symlink(device, out + "/movie.ivf");
    EXPECT_EQ(reader.extract(out, nullptr, &message), KvcError::WriteFailed);
    EXPECT_NE(message.find("cannot write " + out + "/movie.ivf"), std::string::npos) << message;
    // is_symlink examines the link itself, whereas exists would follow it to the device. The link
    // must be gone, and so must the audio file that had already been written.
    EXPECT_FALSE(std::filesystem::is_symlink(out + "/movie.ivf"));
    EXPECT_FALSE(std::filesystem::exists(out + "/movie.ogg"));
}

} // namespace
