// The bytes of the Kiln movies made from the fixture movies, through both
// importers, against digests taken from known-good output. Work on the
// picture path (the media source's conversion, the importers' copies, the
// encoder stage's RGB to I420 conversion) must leave every written byte as
// it was; this test says when it does not.
//
// What is hashed (SHA-256): the whole .kvc file, except that the Ogg stream
// serial number is set to a constant. The audio track builder seeds that
// serial from the clock, so it differs from run to run; the test descrambles
// the audio block, checks each Ogg page's CRC, writes the constant serial
// into every page and recomputes the page's CRC before hashing. Nothing else
// is touched.
//
// Which encoder settings give the same bytes on every run:
// - The VP8 encoder runs on min(4, processors) threads, and its output
//   depends on that number (1, 2, 3 and 4 threads each give other bytes,
//   each of them the same on every run). So each case has a digest for each
//   thread count, and the test takes the one of this machine.
// - The "Fast" quality (libvpx's realtime deadline) picks its speed from how
//   long the frames took to encode, so its bytes change with the machine's
//   load: no case uses it.
//
// The digests belong to the libraries the program is built on here (Debian
// 12's FFmpeg 5.1, libvpx, libvorbis, on x86-64 with the processor's SIMD
// paths, as the program runs). An update of those libraries may change the
// bytes legitimately; the failure then shows each new digest, to be checked
// and copied into the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "compressor/kvcreader.h"
#include "eventrecorder.h"
#include "files.h"
#include "importers/importerregistry.h"
#include "importers/moviecandidates.h"
#include "scratchdir.h"
#include "sessionrunner.h"
#include "testpaths.h"

namespace {

struct Case {
    std::string name;    // the copy encoded, named after what it tests
    std::string fixture; // the fixture movie it is a copy of
    int importer;        // IMPORTER_DIRECTSHOW or IMPORTER_QUICKTIME
    // Options that differ from the defaults of a newly added movie.
    int channels = 2;
    int sampleRate = 48000;
    int quality = QUALITY_BALANCED;
    int rescaleAlg = 0; // 0: no rescaling
    int rescaleWidth = 0;
    int rescaleHeight = 0;
    // The digest with the VP8 encoder on 1, 2, 3 and 4 threads.
    const char* sha256[4];
};

// How many threads the VP8 encoder runs on here: it asks for 4, and libvpx
// starts no more than the processors online.
int vp8Threads()
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors < 1 ? 1 : processors > 4 ? 4 : static_cast<int>(processors);
}

uint32_t oggCrc(const uint8_t* data, size_t size)
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLe32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Gives every page of an Ogg stream the serial 0x4b494c4e with a CRC to
// match. False, with the reason, when the pages do not tile the data or a
// page's CRC is wrong as written.
bool normaliseSerial(uint8_t* data, size_t size, std::string* why)
{
    size_t at = 0;
    while (at < size) {
        if (size - at < 27 || std::string(reinterpret_cast<const char*>(data + at), 4) != "OggS") {
            *why = "no Ogg page at byte " + std::to_string(at) + " of the audio block";
            return false;
        }
        uint8_t* page = data + at;
        const size_t segments = page[26];
        if (size - at < 27 + segments) {
            *why = "page at byte " + std::to_string(at) + " is cut off";
            return false;
        }
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += page[27 + i];
        if (size - at < length) {
            *why = "page at byte " + std::to_string(at) + " is cut off";
            return false;
        }
        const uint32_t written = readLe32(page + 22);
        writeLe32(page + 22, 0);
        if (oggCrc(page, length) != written) {
            *why = "wrong CRC in the page at byte " + std::to_string(at);
            return false;
        }
        writeLe32(page + 14, 0x4b494c4eu);
        writeLe32(page + 22, oggCrc(page, length));
        at += length;
    }
    return true;
}

std::string sha256Of(const std::vector<uint8_t>& bytes)
{
    AVSHA* sha = av_sha_alloc();
    av_sha_init(sha, 256);
    av_sha_update(sha, bytes.data(), static_cast<unsigned int>(bytes.size()));
    uint8_t digest[32];
    av_sha_final(sha, digest);
    av_free(sha);
    std::string text;
    char hex[3];
    for (uint8_t byte : digest) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

// The digest of a written movie with its Ogg serial normalised; empty, with
// the reason in *why, when the file is not a valid Kiln movie.
std::string digestOf(const std::string& path, std::string* why)
{
    KvcReader reader;
    if (reader.inspect(path) != KvcError::None) {
        *why = reader.info().message;
        return {};
    }
    std::vector<uint8_t> bytes = readBytes(path);
    for (const KvcAudioTrack& track : reader.info().audioTracks) {
        uint8_t* block = bytes.data() + track.dataOffset;
        kiln_scramble(block, track.dataSize);
        if (!normaliseSerial(block, track.dataSize, why))
            return {};
        kiln_scramble(block, track.dataSize);
    }
    return sha256Of(bytes);
}

class OutputBytes : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startQuickTime();
        registerImporters();
    }
    static void TearDownTestSuite() { stopQuickTime(); }
};

// Each case covers a different way into the picture path: the source's pixel
// format (4:2:0 from H.264 and VP8, full-range 4:2:0 from Motion JPEG), odd
// widths and heights, rows whose RGB length is not a multiple of four,
// rescaling with each kind of algorithm (to an odd size, and an anamorphic
// movie to its shown size), the "Balanced" and "Best" qualities, mono and
// resampled audio.
TEST_F(OutputBytes, FixtureMoviesEncodeToTheKnownBytes)
{
    const int DS = IMPORTER_DIRECTSHOW;
    const int QT = IMPORTER_QUICKTIME;
    // rescaleAlg codes are libswscale's: 1 fast bilinear, 2 bilinear, 4 bicubic.
    const std::vector<Case> cases = {
        {"ds_basic.mp4",
         "basic.mp4",
         DS,
         2,
         48000,
         QUALITY_BALANCED,
         0,
         0,
         0,
         {"a59141c5df861b7b99a4f09152e84253a18fe313485ed239413c922f62b6f101",
          "aa97afe58e476dbad8ad7ff558b3619e38300249b6e58ae11e8a6f9a3c3e8441",
          "f9f33076578a8688fe3ff7f51252f4edcd46084176474194adb439b4f517226a",
          "fe7951566c19f48714a1b4d9e0fcca8557f09db82c0ebd8a279b34b700c261f9"}},
        {"qt_basic.mp4",
         "basic.mp4",
         QT,
         2,
         48000,
         QUALITY_BALANCED,
         0,
         0,
         0,
         {"11c4238c06aaf481fcfcb0344fdbd7aa1657b383e7131c413e82276b535cf0c9",
          "4141f267452864b65bd26b963e699c4d58d8c54b1d451e20726119946976fa17",
          "fa55a7b07748748d2d21dec91f81b5a9762c87d0c7ffa77fddc5044052619b70",
          "50ae04e14bc7dc1ffb19f12b51a0a37c4040d21350a90c10d86c30e707379b9e"}},
        {"ds_odd.webm",
         "odd_161x91.webm",
         DS,
         2,
         44100,
         QUALITY_BEST,
         0,
         0,
         0,
         {"b23bd10016f336a1b6133850ec8e84cf4931909204568e42be8b4da8b3180b60",
          "dea24f35bea77362009705611c8e00a410b7b5a48d4bf5adcf6128d699860f2d",
          "25bffb6f465ef5e4a87541f56b233541116f594ca5e2137701e7e57b17d84e70",
          "681273b08ac23fb851fcfed73edfdd53a4f2102ea785ff54d7133f5ab1b896eb"}},
        {"qt_odd.webm",
         "odd_161x91.webm",
         QT,
         2,
         44100,
         QUALITY_BEST,
         0,
         0,
         0,
         {"f49e8718d90d9c343cfdd503066eb4c341bd430fec8bb2e76bb3953b5d807756",
          "31679369923fa9821f4e2adf7169f87fe602d60bbc2a7e0feed8c2497e046f14",
          "89e3c8f427a6677d58d25439702bc62f144318131f761227887a9ee8e6099d79",
          "bbaf46e2b0460764d543c571eed44ccd839b432db6e883a71d5031ba33fbd862"}},
        {"ds_odd_rescaled.webm",
         "odd_161x91.webm",
         DS,
         2,
         48000,
         QUALITY_BALANCED,
         4,
         131,
         129,
         {"f681752b7f5e8815c826da912c8844985ac1b8e5fbabaebfeabce8167dccc071",
          "ff71385d1686982bcea9190d637ed95838477500c908d81ff4258b7ed903bd08",
          "7665bed8478c1d7162e811b0e9d0e9128834cbd0ca87899784463337aba39963",
          "9f0a825f81fb5a46fd3b8ccb48fdf6f6d7e4d802b59f8b7b38d0afdd68334330"}},
        {"qt_odd_rescaled.webm",
         "odd_161x91.webm",
         QT,
         2,
         48000,
         QUALITY_BALANCED,
         4,
         131,
         129,
         {"6fff25a1fc136289165f502b39072fa89f3c5114faf3235bfc5ae0ff4e39872c",
          "b1ec4d294317ba68c3eb4d39aabef6447a0d21d05045a97f2d532d575b7cdc70",
          "5eca82d0db33fd2fc3b16eee150ccb8ca2c9af8cdbe3bcff0106ce2b2e27dc0c",
          "fb53c67f606a9445b082e4610e681d8be8843770bc92a116363cf3bc6fd8505a"}},
        {"ds_mjpeg_mono.avi",
         "mono_pcm.avi",
         DS,
         1,
         22050,
         QUALITY_BEST,
         0,
         0,
         0,
         {"343e4fa64e4a5d2499dff6c7d1158a6624ea91b680f94b29b2f64d1e4237521e",
          "38ff5371aac299333c3140e9595a9b58d944c82f9c3c8cf53a5031356976705b",
          "42843c294404ff324850edff7dc9a4464506749abb33dd220f8d120580e0b33a",
          "ee52a0dbe97ce99305bcd977461fc89a51830d1df77f7afd5273542da098a63d"}},
        {"qt_mjpeg_mono.avi",
         "mono_pcm.avi",
         QT,
         1,
         22050,
         QUALITY_BEST,
         0,
         0,
         0,
         {"8f57fb68cb815dfdb7bc7c7c2920af54515387fb32b656a0af7ba96cf300b1ea",
          "40d6a42bbd5f86c9e705f72021370194d7d60922f0babad3f1c742b319df4156",
          "1672f03ece8085f2e89759bd30754d35653b9b3c67b0281281ca27651579efbb",
          "4b47cff3036dbe30f803c4f72b04f553d47680697f185068bf34aaf86ac8d0d2"}},
        {"ds_wide_rescaled.mp4",
         "wide_854x480.mp4",
         DS,
         2,
         44100,
         QUALITY_BALANCED,
         2,
         427,
         241,
         {"dd2e3a4dbd0ccdea7fd2e44e8dfd1fb51ebd99d879f5e21f5abdfe48bf09d44e",
          "f2c274877bd44e5875f1703c9a0cf4d6d67e8471303dca91bb66cb421ee77c46",
          "54a6028b06d8b5cb3129af44914d1ed2b4b194de7ae437fa6c7c117f9dcaaf2a",
          "ca2eac426423e82630d86303214bab57800d7702268883b23611fd6f78e06277"}},
        {"qt_wide_rescaled.mp4",
         "wide_854x480.mp4",
         QT,
         2,
         44100,
         QUALITY_BALANCED,
         2,
         427,
         241,
         {"73c34301100b29481f914537778b80bbe8fb85143d4cd7feda910791dec08d8f",
          "09b2518236667867824f0c418c3c7932b5d5f0092c20c611f99d61a11047c45c",
          "594fbee8cc86a0cb08ab6f9da18cd61ceedefcaa79df8afc8996cda5c5428c13",
          "fdc7290c3d9389f25306d33b1265356b81ffaca11c64f10d2ff9069d6693ee25"}},
        {"ds_anamorphic.mp4",
         "anamorphic_wide.mp4",
         DS,
         2,
         48000,
         QUALITY_BEST,
         4,
         320,
         128,
         {"c78a1bb331c4ae0bbc50224f5730051624463fdad86baef17db2f2428130b2da",
          "03cbe76f254d8b54b6d2e1ae0fc7a4ebae0bf4b02dac74d8a11a12ce2d0a7a19",
          "36c3f22198a99c7db0a89880c8c19c71babec8483b964268e7fcc818f7f0c1b2",
          "b6fcfb21e424edf00f0a60c860e07218e0c752da9a62177bf62ca6cd93a361e0"}},
        {"qt_anamorphic.mp4",
         "anamorphic_wide.mp4",
         QT,
         2,
         48000,
         QUALITY_BEST,
         4,
         320,
         128,
         {"b4f0387eca248bd3f4dc983f210c31652a0199a6529ef21c83719b36bf772aeb",
          "d796879886cd4a335685a580e4fedc680b253b6b9ddad0565da2015e46d2b6ba",
          "e515d62f4487de31d80abab64f9ded2624f5bad58134d1debaeea2a07ee60d15",
          "3676e7909fa67677743372d2cb82bf2139c5b722cbc2094b7cc9b3b733317012"}},
        {"ds_fast_bilinear.mkv",
         "two_audio.mkv",
         DS,
         2,
         48000,
         QUALITY_BALANCED,
         1,
         240,
         180,
         {"183ce7635296aa75432e58d5d134c610c228fc93cc089d3ebf8840377b575ead",
          "14d378c4dae1334d282f628664fc6c8acf229ad9b9ecb80a4003690784a84eff",
          "ce7e1eff0a947aaf4997ffbb87a93161bec096960ccc3f9a689afe01a7b10b66",
          "a59f16016e9eb263a50105e959f0a2983313a69eabdff8130431d95d5431e0b1"}},
        {"qt_fast_bilinear.mkv",
         "two_audio.mkv",
         QT,
         2,
         48000,
         QUALITY_BALANCED,
         1,
         240,
         180,
         {"05fa98ba84d510917deb3c96a21c2b05bbe5b2c860d19fc087b0fd4bc2a2447e",
          "38a4569f22f5d039644d3915c5fb1953396a55c1441884412b4388df9a580b12",
          "c31d672d4ae67200bc8189e88b58246064059d72bdd002d4fe217d82717d8668",
          "7370a2ce3aa5c2452e009961151fc9a4b5223caa6254046efa2c6914b20402d7"}},
    };

    const std::string dir = testDirectory("outputs");
    for (int importer : {DS, QT}) {
        std::vector<wxString> paths;
        for (const Case& c : cases) {
            if (c.importer != importer)
                continue;
            std::filesystem::copy_file(fixturePath(c.fixture), dir + "/" + c.name);
            paths.push_back(wxString::FromUTF8(dir + "/" + c.name));
        }
        JobList batch;
        ASSERT_TRUE(addMovies(paths, batch).empty());
        size_t next = 0;
        for (const Case& c : cases) {
            if (c.importer != importer)
                continue;
            encodeOptions& options = *batch.jobs[next++]->options;
            options.channels = c.channels;
            options.sampleRate = c.sampleRate;
            options.quality = c.quality;
            options.rescale = c.rescaleAlg != 0;
            if (options.rescale) {
                options.rescaleAlg = c.rescaleAlg;
                options.rescaleWidth = c.rescaleWidth;
                options.rescaleHeight = c.rescaleHeight;
            }
        }

        SessionEventHandler handler = makeRecorder();
        SessionPayload payload;
        payload.importer = importer;
        payload.jobs = batch.jobs;
        runSession(handler, payload);
        EventRecorder& recorder = recorderOf(handler);
        const auto complete = recorder.of("session-complete");
        ASSERT_EQ(complete.size(), 1u);
        EXPECT_EQ(complete[0].value, 0) << complete[0].text << testing::PrintToString(recorder.log());
    }

    const int threads = vp8Threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", VP8 on " + std::to_string(threads) + " threads");
        const std::string output = dir + "/" + std::filesystem::path(c.name).stem().string() + ".kvc";
        std::string why;
        const std::string digest = digestOf(output, &why);
        ASSERT_FALSE(digest.empty()) << why;
        EXPECT_EQ(digest, c.sha256[threads - 1]) << "the bytes of " << c.name << " changed";
    }
}

} // namespace
