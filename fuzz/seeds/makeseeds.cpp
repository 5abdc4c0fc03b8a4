// Writes the seed corpora of the fuzz targets:
//   makeseeds OUTDIR
// makes OUTDIR/kvcreader, OUTDIR/batchlist and OUTDIR/kilnencoptions with
// valid files of each kind (movies written by the real compressor, a batch
// list written by the real saver) and the damaged cases the tests know.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compressor/kiln_encoder.h"
#include "core/batchlist.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces a file that exists, so a second run renews the seeds. A failed write ends the program
// with 1 rather than leave a corpus with gaps unnoticed.
void writeBytes(const fs::path& path, const void* data, size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    writeBytes(path, bytes.data(), bytes.size());
}
void writeText(const fs::path& path, const std::string& text)
{
    writeBytes(path, text.data(), text.size());
}

// Overwrites four bytes in the machine's own byte order. The caller must see that at + 4 lies
// within the vector, as nothing is checked or grown; the same goes for the 64-bit writer and the
// reader below. memcpy is used because the offset need not be aligned.
void put32(Bytes& b, size_t at, uint32_t value)
{
    std::memcpy(&b[at], &value, 4);
}
void put64(Bytes& b, size_t at, int64_t value)
{
    std::memcpy(&b[at], &value, 8);
}
uint32_t get32(const Bytes& b, size_t at)
{
    uint32_t value;
    std::memcpy(&value, &b[at], 4);
    return value;
}

// What sets one seed movie apart from another. With no frames the video track is left out too, and
// an oggSize other than 0 must be at least 4, as the stream's first four bytes are written over.
struct Movie {
    unsigned width, height;
    int frames;
    size_t oggSize; // 0: no audio track
    bool caption;
};

// A movie written by the compressor: moving gradients, so that there are key
// and inter frames; a stand-in Ogg stream for the audio.
Bytes writeMovie(const fs::path& path, const Movie& m)
{
    kiln_encoder_config config{};
    // In units of 100 ns at 30 frames a second: 5 frames give 50000000 / 30 = 1666666. The LL
    // makes the product 64 bits wide; an int would overflow from 215 frames on.
    config.duration_100ns = m.frames * 10000000LL / 30;
    config.frame_rate_num = 30;
    config.frame_rate_den = 1;
    config.timebase_num = 1;
    config.timebase_den = 30;
    config.target_bitrate = 200;
    config.deadline = KILN_DEADLINE_REALTIME;
    config.audio_channels = 1;
    config.audio_sample_rate = 22050;
    config.width = m.width;
    config.height = m.height;
    int error = 0;
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    if (!encoder) {
        std::fprintf(stderr, "kiln_encoder_create: %d\n", error);
        std::exit(1);
    }
    // Audio goes in before captions and video. kvcSeeds counts on that order when it works out
    // where the parts of its base movie lie.
    if (m.oggSize) {
        Bytes ogg(m.oggSize);
        // A fixed pattern (3, 10, 17 and so on, modulo 256), so that every run gives the same
        // bytes. The next step replaces the first four with the mark that starts an Ogg page.
        for (size_t i = 0; i < ogg.size(); ++i)
            ogg[i] = static_cast<uint8_t>(i * 7 + 3);
        std::memcpy(ogg.data(), "OggS", 4);
        kiln_audio_track_header audio{};
        std::snprintf(audio.name, sizeof audio.name, "Kiln Audio Track %d", 0);
        audio.channels = 1;
        audio.sample_rate = 22050;
        audio.bits_per_sample = 16;
        audio.data_size = static_cast<uint32_t>(ogg.size());
        kiln_encoder_add_audio_track(encoder, &audio, ogg.data());
    }
    if (m.caption) {
        kiln_caption_track_header caption{};
        // Copies eight letters without a terminator; the zeroed struct supplies the rest.
        std::memcpy(caption.data, "captions", 8);
        kiln_encoder_add_caption_track(encoder, &caption);
    }
    if (m.frames > 0) {
        kiln_video_track_header video{};
        std::snprintf(video.name, sizeof video.name, "Kiln Video Track %d", 0);
        video.width = m.width;
        video.height = m.height;
        video.timebase_num = 1;
        video.timebase_den = 30;
        video.target_bitrate = 200;
        kiln_encoder_add_video_track(encoder, &video);
    }
    // Frames are drawn straight into the encoder's own image, which is used again for each frame,
    // so every pixel is written anew before the encode call.
    vpx_image_t* image = encoder->input_image;
    for (int f = 0; f < m.frames; ++f) {
        for (int plane = 0; plane < 3; ++plane) {
            // Planes 1 and 2 hold colour at half the width and height. The loops run over the
            // coded size, not the size asked for, and step rows by the stride, which may be wider
            // than the row.
            const unsigned w = plane ? encoder->coded_width / 2 : encoder->coded_width;
            const unsigned h = plane ? encoder->coded_height / 2 : encoder->coded_height;
            // Brightness rises by 8 a column and 16 a frame, so the picture moves two columns left
            // each frame: column 0 of frame 1 has the value 16 that column 2 had in frame 0.
            // Colour stays within 128 to 143 and moves one column a frame.
            for (unsigned r = 0; r < h; ++r)
                for (unsigned c = 0; c < w; ++c)
                    image->planes[plane][r * image->stride[plane] + c] =
                        static_cast<uint8_t>(plane ? 128 + (c + f) % 16 : (c * 8 + r * 4 + f * 16) % 256);
        }
        // Time stamps are in 100 ns as well: 0, 333333, 666666 and so on.
        kiln_encoder_video_encode_frame(encoder, 0, f * 10000000LL / 30);
    }
    // Must come before the read: the caller needs the bytes of a closed movie, whose last 16 are
    // the end marker.
    kiln_encoder_destroy(encoder);
    return readBytes(path.string());
}

// Writes four valid movies, then copies of the last one with one kind of damage each.
void kvcSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    const fs::path scratch = dir / "scratch.kvc";
    writeMovie(dir / "valid-no-audio.kvc", {16, 16, 3, 0, false});
    writeMovie(dir / "valid-created-and-closed.kvc", {16, 16, 0, 0, false});
    writeMovie(dir / "valid-every-track-kind.kvc", {18, 14, 2, 40, true});
    // The base for the damaged files. It has audio and several packets, so there is something to
    // break in each part; the offsets below depend on its 120 bytes of audio.
    const Bytes base = writeMovie(dir / "valid-odd-size-with-audio.kvc", {33, 17, 5, 120, false});
    fs::remove(scratch);

    // The file header takes 72 bytes and each track header 96, so the audio data starts at 72 + 96
    // = 168 and the video track header at 168 + 120 = 288. The first packet follows at 384. A
    // packet is a 16-byte header, with its payload size at offset 8, and then the payload, so the
    // second starts at 384 + 16 + that size.
    const size_t videoTrack = 168 + 120;
    const size_t packet0 = videoTrack + 96;
    const size_t packet1 = packet0 + 16 + get32(base, packet0 + 8);
    const size_t endMarker = base.size() - 16;
    // std::function lets plain lambdas, lambdas that use the offsets above and the results of cut
    // share one table. Those that capture by reference are valid only while this function runs.
    struct Damage {
        const char* name;
        std::function<void(Bytes&)> apply;
    };
    // Makes a damage that shortens the file to the given size. The inner lambda copies the size,
    // since it outlives the call that made it.
    const auto cut = [](size_t size) { return [size](Bytes& b) { b.resize(size); }; };
    // Some cases change several fields so that one thing alone is wrong. The end marker that
    // claims 4 bytes of payload gets 4 bytes appended, so the claim isn't also a cut file. The
    // picture too large for IVF sets the width to 70000 in both the file header and the track
    // header, so the two still agree, and 70000 is over the 65535 that IVF's 16-bit field can
    // hold.
    const Damage damages[] = {
        {"empty", cut(0)},
        {"cut-in-file-header", cut(40)},
        {"cut-in-audio-header", cut(72 + 50)},
        {"cut-in-audio-data", cut(168 + 100)},
        {"cut-in-video-header", cut(videoTrack + 10)},
        {"cut-in-packet-header", cut(packet0 + 5)},
        {"cut-in-payload", cut(packet1 + 16 + 3)},
        {"cut-before-end-marker", cut(endMarker)},
        {"cut-in-end-marker", cut(endMarker + 8)},
        {"wrong-magic", [](Bytes& b) { b[5] = 'X'; }},
        {"wrong-version", [](Bytes& b) { put32(b, 8, 11); }},
        {"video-track-not-counted", [](Bytes& b) { put32(b, 48, 0); }},
        {"video-track-counted-twice", [](Bytes& b) { put32(b, 48, 2); }},
        {"audio-track-not-counted", [](Bytes& b) { put32(b, 40, 0); }},
        {"huge-audio-track-count", [](Bytes& b) { put32(b, 40, 0xffffffffu); }},
        {"huge-caption-track-count", [](Bytes& b) { put32(b, 44, 0x7fffffffu); }},
        {"header-never-rewritten", [](Bytes& b) { put32(b, 40, 0), put32(b, 48, 0), put32(b, 52, 0); }},
        {"huge-audio-data-size", [](Bytes& b) { put32(b, 72 + 88, 0xfffffff0u); }},
        {"huge-packet-size", [&](Bytes& b) { put32(b, packet1 + 8, 0xfffffff0u); }},
        {"audio-data-not-ogg", [](Bytes& b) { b[168] ^= 0xff; }},
        {"audio-bits-per-sample", [](Bytes& b) { put32(b, 72 + 76, 24); }},
        {"video-time-base-zero", [&](Bytes& b) { put32(b, videoTrack + 80, 0); }},
        {"video-size-against-coded-size", [&](Bytes& b) { put32(b, videoTrack + 68, 35); }},
        {"unknown-packet-type", [&](Bytes& b) { put32(b, packet1 + 12, 3); }},
        {"first-packet-not-key", [&](Bytes& b) { put32(b, packet0 + 12, 2); }},
        {"largest-payload-too-large", [](Bytes& b) { put32(b, 52, get32(b, 52) + 1); }},
        {"end-marker-with-size", [&](Bytes& b) { put32(b, endMarker + 8, 4), b.insert(b.end(), 4, 0); }},
        {"end-marker-with-time-stamp", [&](Bytes& b) { put64(b, endMarker, 99); }},
        {"bytes-after-end-marker", [](Bytes& b) { b.insert(b.end(), 5, 0x41); }},
        {"second-end-marker", [](Bytes& b) { b.insert(b.end(), b.end() - 16, b.end()); }},
        {"picture-too-large-for-ivf",
         [&](Bytes& b) { put32(b, 64, 70000), put32(b, 68, 18), put32(b, videoTrack + 68, 70000); }},
    };
    // Each damage is applied to a fresh copy, so damages don't add up and the offsets taken from
    // the base hold for every one.
    for (const Damage& d : damages) {
        Bytes bytes = base;
        d.apply(bytes);
        writeBytes(dir / (std::string("damaged-") + d.name + ".kvc"), bytes);
    }
}

void batchListSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::vector<batchJob*> jobs;
    for (int i = 0; i < 2; ++i) {
        batchJob* job = newBatchJob();
        ffmpegMovieInfo& info = *job->info;
        // 5400.25 is exact in binary and 0.04 is not, so the pair covers both an exact duration
        // and a rounded one in the text.
        info.duration = i ? 0.04 : 5400.25;
        // The first size needs more than 32 bits, and the format splits a size into i_size_hi and
        // i_size_lo: 5000000000 is 1 * 4294967296 + 705032704.
        info.size = i ? 1234 : 5000000000ull;
        // The first path has accents, a character of four UTF-8 bytes, and quotation marks that
        // the saved text has to escape.
        info.path = wxString::FromUTF8(i ? "/films/plain.avi" : "/films/Été à Zürich \xF0\x9F\x8E\xAC \"quoted\".mkv");
        info.audioTracks.push_back(audioTrackInfo{2, 44100, "Audio Track 1", "aac"});
        if (i == 0)
            info.audioTracks.push_back(audioTrackInfo{6, 48000, "Commentary", "ac3"});
        info.videoTracks.push_back(videoTrackInfo{1920, 1080, 30000, 1001, "Video Track 1", "h264"});
        // Needs info.path, so it comes after the path is set.
        job->options->path = defaultOutputPath(info.path);
        job->options->audioQuality = 0.6f;
        job->options->quality = i ? QUALITY_BEST : QUALITY_FAST;
        // Only the second job rescales, but both carry the width and height, so one seed has the
        // values with the switch off.
        job->options->rescale = i == 1;
        job->options->rescaleAlg = 512;
        job->options->rescaleWidth = 1280;
        job->options->rescaleHeight = 720;
        jobs.push_back(job);
    }
    BatchList list;
    // The empty list goes through the same saver and gives a file without jobs. It is tried only
    // when the first save succeeded.
    if (list.save(wxString::FromUTF8((dir / "valid-two-jobs.kbl").string()), jobs) != 0 ||
        list.save(wxString::FromUTF8((dir / "valid-empty.kbl").string()), {}) != 0) {
        std::fprintf(stderr, "cannot save the batch list seeds\n");
        std::exit(1);
    }
    // The jobs belong to this function and can go only after the last save that uses them.
    for (batchJob* job : jobs)
        delete job;

    // As many brackets close as open, so the depth of 2000 is the only thing wrong with that text.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // The prefix states what the loader is expected to do, but nothing here loads the texts to
    // confirm it. They are plain C strings, so a NUL byte would end one early; the NUL in the
    // escapes case is spelled as a JSON escape and survives. Put no hex digit straight after a \x
    // escape, or the compiler takes it as part of the escape.
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"valid-comments-and-lf",
         "// a batch written by hand\n{\n  \"jobs\" : [ /* one */ {\n    \"i_path\" : \"/m/a.mp4\",\n"
         "    \"i_size_hi\" : 0, \"i_size_lo\" : 10,\n    \"o_path\" : \"/m/a.kvc\",\n"
         "    \"o_at\" : [ { \"o_at_channels\" : 1, \"o_at_sampleRate\" : 22050, \"o_at_audioQuality\" : -0.1 } ],\n"
         "    \"o_vt\" : [ { \"o_vt_bitrate\" : 1000, \"o_vt_quality\" : 2, \"o_vt_rescale\" : true,\n"
         "                 \"o_vt_rescaleAlg\" : 4, \"o_vt_rescaleWidth\" : 640, \"o_vt_rescaleHeight\" : 360 } ]\n"
         "  } ]\n}\n"},
        {"valid-byte-order-mark", "\xEF\xBB\xBF{\"jobs\" : [ {\"i_path\" : \"/m/b.mp4\"} ]}"},
        {"valid-two-option-elements", "{\"jobs\" : [ {\"o_at\" : [ {\"o_at_channels\" : 1}, {\"o_at_channels\" : 2} ],"
                                      " \"o_vt\" : [ {\"o_vt_bitrate\" : 2000}, {\"o_vt_bitrate\" : 3000} ]} ]}"},
        {"valid-other-types",
         "{\"jobs\" : [ {\"i_duration\" : \"long\", \"i_size_hi\" : -1, \"i_size_lo\" : 4294967296,"
         " \"i_path\" : 7, \"i_at\" : {\"i_at_channels\" : 2}, \"i_vt\" : [ 3, {\"i_vt_width\" : 1e10,"
         " \"i_vt_height\" : 480.0, \"i_vt_name\" : [] } ], \"o_path\" : null,"
         " \"o_at\" : {\"o_at_channels\" : 1}, \"o_vt\" : [ {\"o_vt_rescale\" : 1, \"o_vt_quality\" : true,"
         " \"o_vt_bitrate\" : \"5000\", \"o_at_audioQuality\" : 1e300} ] } ]}"},
        {"valid-scalars-as-jobs", "{\"jobs\" : [3, \"x\", null, [], true]}"},
        {"valid-escapes",
         "{\"jobs\" : [ {\"i_path\" : \"\\u00e9\\ud83c\\udfac\\u0000\\\\\\\"\\/\\b\\f\\n\\r\\t\\udc00\"} ]}"},
        {"damaged-not-utf8", "{\"jobs\" : [ { \"i_path\" : \"\xff\xfe\" } ]}"},
        {"damaged-cut-short", "{\r\n   \"jobs\" : [\r\n      {"},
        {"damaged-nesting-too-deep", "{\"jobs\" : " + deep + "}"},
        {"damaged-no-jobs", "{\"batch\" : []}"},
        {"damaged-null-jobs", "{\"jobs\" : null}"},
        {"damaged-jobs-number", "{\"jobs\" : 5}"},
        {"damaged-jobs-object", "{\"jobs\" : {\"i_path\" : \"/a.avi\"}}"},
        {"damaged-jobs-string", "{\"jobs\" : \"[]\"}"},
        {"damaged-root-array", "[ {\"jobs\" : []} ]"},
        {"damaged-empty", ""},
    };
    for (const auto& t : texts)
        writeText(dir / (std::string(t.name) + ".kbl"), t.text);
}

void optionSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // One inner list is one command line. Several values sit on a limit (bitrates 1000 and 10000,
    // a rescale of 128X4096) and others outside it (3 channels, a width of 127), so both sides of
    // the range checks are reached from the start. The help lines name no input, which is allowed
    // for them alone.
    const std::vector<std::vector<std::string>> lines = {
        {"--channels", "1", "--sample-rate=22050", "--audio-quality", "-0.1", "--bitrate", "1000", "--quality", "best",
         "--rescale", "640x360", "--rescale-algorithm", "lanczos", "--importer", "quicktime", "a.mp4", "--",
         "--odd name.mp4"},
        {"movie.mp4"},
        {"--rescale-algorithm", "Fast Bilinear", "--rescale=128X4096", "--audio-quality=1.0", "m.mp4"},
        {"--save-batch", "week.kbl", "--no-encode", "--verbose", "a.mp4", "b.mkv", "-", ""},
        {"--help"},
        {"-h", "--importer=DirectShow", "--bitrate=10000", "--sample-rate", "48000", "--channels=2"},
        {"--channels", "3", "m.mp4"},
        {"--audio-quality", "nan", "m.mp4"},
        {"--bitrate", "99999999999999999999", "m.mp4"},
        {"--bitrate", "5000.5", "m.mp4"},
        {"--rescale", "127x360", "m.mp4"},
        {"--rescale-algorithm", "nearest", "m.mp4"},
        {"--frobnicate", "m.mp4"},
        {"--bitrate"},
        {"--no-encode", "m.mp4"},
        {"--save-batch=", "m.mp4"},
        {"caf\xC3\xA9.mp4", "\xFF\xFE-not-utf8.mp4"},
    };
    int number = 0;
    for (const auto& line : lines) {
        std::string bytes;
        for (size_t i = 0; i < line.size(); ++i) {
            // The NUL goes between arguments and not after the last, because the fuzz target
            // splits there and would read a trailing one as an extra empty argument. The line that
            // ends in an empty string does end with a NUL, and so gets that argument back.
            if (i)
                bytes += '\0';
            bytes += line[i];
        }
        char name[32];
        // Names count from arguments-01 in list order, so a line added in the middle renames the
        // seeds after it.
        std::snprintf(name, sizeof name, "arguments-%02d", ++number);
        writeText(dir / name, bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 for wrong usage, while a seed that can't be written exits with 1. OUTDIR need
    // not exist, as each function creates its own folder with the parents.
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeseeds OUTDIR\n");
        return 2;
    }
    const fs::path out(argv[1]);
    kvcSeeds(out / "kvcreader");
    batchListSeeds(out / "batchlist");
    optionSeeds(out / "kilnencoptions");
    return 0;
}
