// Fuzz target: the kvc reader. Each input is written as a movie file, then
// validated; a file that validates is extracted into a scratch folder and the
// extracted Ogg and IVF files are read back and compared with the input's own
// bytes, descrambled. No input may make the reader ask for more memory in one
// piece than the file holds, plus a small allowance.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "allocationwatch.h"
#include "compressor/kiln_format.h"
#include "compressor/kvcreader.h"
#include "scratch.h"

namespace {

uint32_t le32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

uint16_t le16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}

int64_t le64(const uint8_t* at)
{
    int64_t value;
    std::memcpy(&value, at, 8);
    return value;
}

std::vector<uint8_t> descrambled(const uint8_t* data, uint64_t offset, uint64_t size)
{
    std::vector<uint8_t> plain(data + offset, data + offset + size);
    kiln_scramble(plain.data(), plain.size());
    return plain;
}

// Whatever its size fields say, a file costs no request larger than itself
// plus a small allowance; only the track lists of a file made of tens of
// thousands of tracks come to a quarter more than their headers.
void checkMemory(const AllocationWatch& watch, size_t size, const char* step)
{
    watch.record(size);
    if (watch.largest() > size + size / 4 + kSmallAllowance)
        fuzzFault("%s of a %zu-byte file asked for %zu bytes at once", step, size, watch.largest());
}

// A file that failed: what it says about itself must hold together.
void checkInvalid(const KvcInfo& info, KvcError error, size_t size)
{
    if (info.valid || info.error != error || info.message.empty())
        fuzzFault("invalid file: error %d (%s) but valid=%d, info.error %d, message '%s'", int(error),
                  kvcErrorName(error), info.valid, int(info.error), info.message.c_str());
    if (info.errorOffset < -1 || info.errorOffset > static_cast<int64_t>(size))
        fuzzFault("error offset %" PRId64 " outside a %zu-byte file", info.errorOffset, size);
}

// The extracted IVF file against the packets of the input, walked here.
void checkIvf(const KvcInfo& info, const uint8_t* data, size_t size, const std::vector<uint8_t>& ivf)
{
    const kiln_video_track_header& track = info.videoTracks.front().header;
    if (ivf.size() < 32 || std::memcmp(ivf.data(), "DKIF", 4) != 0 || le16(&ivf[4]) != 0 || le16(&ivf[6]) != 32 ||
        std::memcmp(&ivf[8], "VP80", 4) != 0)
        fuzzFault("IVF header malformed (%zu bytes)", ivf.size());
    if (le16(&ivf[12]) != info.header.coded_width || le16(&ivf[14]) != info.header.coded_height ||
        le32(&ivf[16]) != track.timebase_den || le32(&ivf[20]) != track.timebase_num ||
        le32(&ivf[24]) != info.packets.count)
        fuzzFault("IVF header fields disagree with the movie");

    uint64_t at = info.packets.firstOffset;
    size_t out = 32;
    bool havePrevious = false;
    int64_t previous = 0;
    for (uint64_t index = 0; index < info.packets.count; ++index) {
        if (at + 16 > size)
            fuzzFault("packet %" PRIu64 " lies past the end of the input", index);
        const uint32_t payload = le32(data + at + 8);
        if (out + 12 + payload > ivf.size())
            fuzzFault("IVF frame %" PRIu64 " is cut off", index);
        if (le32(&ivf[out]) != payload)
            fuzzFault("IVF frame %" PRIu64 " has size %u, the packet %u", index, le32(&ivf[out]), payload);
        // Strictly increasing, except at the top of the 64-bit range, where
        // there is no later stamp to give.
        const int64_t stamp = le64(&ivf[out + 4]);
        if (havePrevious && stamp <= previous && !(stamp == previous && stamp == INT64_MAX))
            fuzzFault("IVF frame %" PRIu64 " time stamp %" PRId64 " does not follow %" PRId64, index, stamp, previous);
        havePrevious = true;
        previous = stamp;
        if (descrambled(data, at + 16, payload) !=
            std::vector<uint8_t>(ivf.begin() + out + 12, ivf.begin() + out + 12 + payload))
            fuzzFault("IVF frame %" PRIu64 " is not the descrambled packet payload", index);
        at += 16 + payload;
        out += 12 + payload;
    }
    if (out != ivf.size())
        fuzzFault("IVF file has %zu bytes after its last frame", ivf.size() - out);
    if (at != info.packets.endMarkerOffset)
        fuzzFault("the packets end at %" PRIu64 ", the end marker is at %" PRIu64, at, info.packets.endMarkerOffset);
}

void checkValid(const KvcReader& reader, const uint8_t* data, size_t size, const std::string& outDir)
{
    const KvcInfo& info = reader.info();
    if (!info.valid || info.fileSize != size || !info.packets.endMarker || info.packets.endMarkerOffset + 16 != size ||
        info.header.max_packet_size != info.packets.largestPayload ||
        info.audioTracks.size() != info.header.audio_track_count ||
        info.videoTracks.size() != info.header.video_track_count)
        fuzzFault("a valid file whose description does not hold together");

    KvcExtracted written;
    std::string message;
    AllocationWatch watch;
    const KvcError error = reader.extract(outDir, &written, &message);
    checkMemory(watch, size, "extracting");

    const bool tooLargeForIvf =
        !info.videoTracks.empty() && (info.header.coded_width > 0xffff || info.header.coded_height > 0xffff);
    if (error != KvcError::None) {
        if (!(error == KvcError::WriteFailed && tooLargeForIvf))
            fuzzFault("extraction of a valid file failed: %s (%s)", kvcErrorName(error), message.c_str());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(outDir, ec))
            if (entry.path().extension() == ".ivf")
                fuzzFault("a failed extraction left %s behind", entry.path().c_str());
        return;
    }
    if (tooLargeForIvf)
        fuzzFault("a %ux%u picture was written to an IVF file", info.header.coded_width, info.header.coded_height);

    if (written.audioFiles.size() != info.audioTracks.size())
        fuzzFault("%zu audio tracks, %zu Ogg files", info.audioTracks.size(), written.audioFiles.size());
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < info.audioTracks.size(); ++i) {
        const KvcAudioTrack& track = info.audioTracks[i];
        if (!readWholeFile(written.audioFiles[i], bytes))
            fuzzFault("cannot read back %s", written.audioFiles[i].c_str());
        if (track.dataOffset + track.dataSize > size || bytes != descrambled(data, track.dataOffset, track.dataSize))
            fuzzFault("%s is not the descrambled audio track %zu", written.audioFiles[i].c_str(), i);
        if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0)
            fuzzFault("%s does not start an Ogg stream", written.audioFiles[i].c_str());
    }
    if (info.videoTracks.empty()) {
        if (!written.videoFile.empty())
            fuzzFault("an IVF file without a video track");
        return;
    }
    if (written.videoFile.empty() || !readWholeFile(written.videoFile, bytes))
        fuzzFault("no IVF file read back");
    checkIvf(info, data, size, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = scratchDirectory() + "/movie.kvc";
    static const std::string outDir = [] {
        const std::string dir = scratchDirectory() + "/out";
        std::filesystem::create_directory(dir);
        return dir;
    }();
    if (!writeWholeFile(input, data, size))
        fuzzFault("cannot write the input to %s", input.c_str());

    KvcReader reader;
    KvcError error;
    {
        AllocationWatch watch;
        error = reader.inspect(input);
        checkMemory(watch, size, "inspecting");
    }
    if (error == KvcError::None)
        checkValid(reader, data, size, outDir);
    else
        checkInvalid(reader.info(), error, size);
    emptyDirectory(outDir);
    return 0;
}
