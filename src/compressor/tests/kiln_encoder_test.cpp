/*
 * Drives the Kiln movie encoder through its C functions and checks the handle it returns, the file
 * it leaves on disk and the lines it sends to the debug output. The usual path is that makeConfig
 * gives the settings, a handle is created on a scratch file, a track is added, paintFrame or
 * paintScene fills the input image before each encode call, and finish or destroy completes the
 * file. After that parse walks the records back out of the file, and decoders owned by the tests
 * turn the packets into pictures to compare with the handle's output image. A file has to be
 * completed before it is parsed, because the track counts in its header and the last packets get
 * there only then. Failing writes and allocations are provoked with a full device or with limits
 * set in a child process.
 */
#include "compressor/kiln_encoder.h"
#include "platform/debugoutput.h"

#include <gtest/gtest.h>

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "childprocess.h"
#include "files.h"
#include "scratchdir.h"

namespace {

// Collects the debug-output lines while alive.
class DebugLines {
public:
    // The sink is given this object's address, so the object must stay where it is while it is
    // registered and must not be copied.
    DebugLines() { SetDebugOutputSink(&DebugLines::collect, this); }
    // Clears the sink instead of putting an earlier one back, so a second DebugLines living inside
    // the scope of a first would leave the first deaf.
    ~DebugLines() { SetDebugOutputSink(nullptr, nullptr); }
    std::vector<std::string> lines;

private:
    // The sink is a plain function pointer, so the object comes back through the untyped second
    // argument, which is the `this` handed over in the constructor. The text is copied into a
    // string at once and need not outlive the call.
    static void collect(const char* text, void* self) { static_cast<DebugLines*>(self)->lines.push_back(text); }
};

// Fields not set here are zero. The values set all differ from one another, so a header field
// filled from the wrong setting shows up in a comparison. A test that compares the bytes of two
// encodes must ask for another deadline than the realtime default, whose output depends on the
// clock.
kiln_encoder_config makeConfig(unsigned width, unsigned height, unsigned deadline = KILN_DEADLINE_REALTIME)
{
    kiln_encoder_config config{};
    config.duration_100ns = 123456789;
    config.frame_rate_num = 30000;
    config.frame_rate_den = 1001;
    config.timebase_num = 1;
    config.timebase_den = 30;
    config.target_bitrate = 5000;
    config.deadline = deadline;
    config.audio_channels = 2;
    config.audio_sample_rate = 48000;
    config.width = width;
    config.height = height;
    return config;
}

// Fills the handle's input image with a picture that moves with `frame`.
void paintFrame(kiln_encoder* encoder, int frame)
{
    // The whole coded picture is painted, not just the configured size: a 33x17 movie has a 34x18
    // image, and its extra column and row get defined contents too.
    vpx_image_t* img = encoder->input_image;
    // Rows start `stride` bytes apart, which can be more than the width. The luma value wraps at
    // 256: x 10, y 4 in frame 2 gives 30 + 8 + 10 = 48, and the next frame gives 53 at the same
    // place.
    for (unsigned y = 0; y < encoder->coded_height; ++y)
        for (unsigned x = 0; x < encoder->coded_width; ++x)
            img->planes[0][y * img->stride[0] + x] = static_cast<uint8_t>((x * 3 + y * 2 + frame * 5) & 0xff);
    // The chroma planes have half the size in both directions, which loses nothing because coded
    // sizes are even. Their values stay between 128 and 159, and the factor p makes the two planes
    // differ.
    for (int p = 1; p <= 2; ++p)
        for (unsigned y = 0; y < encoder->coded_height / 2; ++y)
            for (unsigned x = 0; x < encoder->coded_width / 2; ++x)
                img->planes[p][y * img->stride[p] + x] = static_cast<uint8_t>(128 + ((x + y * p + frame) & 31));
}

// Copies the record out instead of casting the pointer, because a record can start at any offset,
// for example after audio data of odd length, where reading through a T pointer could be
// misaligned. T has to be a plain record that can be filled byte by byte.
template <typename T>
T readRecord(const std::vector<uint8_t>& bytes, size_t offset)
{
    T record;
    EXPECT_LE(offset + sizeof(T), bytes.size());
    std::memcpy(&record, bytes.data() + offset, sizeof(T));
    return record;
}

struct Packet {
    kiln_packet_header header;
    // Holds header.size bytes, without the packet header, ready to be given to a decoder.
    std::vector<uint8_t> payload; // descrambled
};

// Walks a file written with one video track and an optional audio track.
struct ParsedFile {
    kiln_file_header header{};
    // Holds the last track's data when the file has several, since each one replaces the one
    // before.
    std::vector<uint8_t> audio; // descrambled
    bool hasVideoTrack = false;
    kiln_video_track_header videoTrack{};
    std::vector<Packet> packets;
    // True only when an end packet was found and both its size and its time stamp are zero.
    bool endMarker = false;
    // Just past the last record read, the end marker included, so it equals the file size when
    // nothing follows the marker.
    size_t endOffset = 0;
};

// Follows the fixed order of the file: header, audio tracks each with its data, video track
// header, then packets up to the end marker. Caption tracks are not stepped over, so a file with
// captions must be read with readRecord instead. Sizes and counts are used as stored, which makes
// this a reader for files the encoder has completed. With one audio track of 5000 bytes and no
// video, the audio data starts at 72 + 96 = 168 and the end marker at 5168.
ParsedFile parse(const std::vector<uint8_t>& bytes)
{
    ParsedFile file;
    file.header = readRecord<kiln_file_header>(bytes, 0);
    size_t offset = sizeof(kiln_file_header);
    for (uint32_t i = 0; i < file.header.audio_track_count; ++i) {
        auto track = readRecord<kiln_audio_track_header>(bytes, offset);
        offset += sizeof track;
        file.audio.assign(bytes.begin() + offset, bytes.begin() + offset + track.data_size);
        // Running kiln_scramble over the stored bytes gives the plain ones back. The track is
        // handed over as one buffer, and further down each packet is handed over separately in the
        // same way.
        kiln_scramble(file.audio.data(), file.audio.size());
        offset += track.data_size;
    }
    if (file.header.video_track_count) {
        file.hasVideoTrack = true;
        file.videoTrack = readRecord<kiln_video_track_header>(bytes, offset);
        offset += sizeof(kiln_video_track_header);
    }
    // A file that stops before its end marker ends the loop here, with endMarker still false.
    while (offset + sizeof(kiln_packet_header) <= bytes.size()) {
        Packet packet;
        packet.header = readRecord<kiln_packet_header>(bytes, offset);
        // The offset moves on before the type is looked at, so that endOffset counts the 16 bytes
        // of the end marker as well when the loop breaks.
        offset += sizeof(kiln_packet_header);
        if (packet.header.type == KILN_PACKET_END) {
            file.endMarker = packet.header.size == 0 && packet.header.pts == 0;
            break;
        }
        packet.payload.assign(bytes.begin() + offset, bytes.begin() + offset + packet.header.size);
        kiln_scramble(packet.payload.data(), packet.payload.size());
        offset += packet.header.size;
        file.packets.push_back(std::move(packet));
    }
    file.endOffset = offset;
    return file;
}

// Takes the size as given, odd or even, since the track header is where the unrounded size is
// kept. The record starts out all zero, so the bytes after the name's terminator are defined and a
// whole-record memcmp against the file is meaningful.
kiln_video_track_header makeVideoTrack(unsigned width, unsigned height)
{
    kiln_video_track_header track{};
    std::snprintf(track.name, sizeof track.name, "Kiln Video Track %d", 0);
    track.width = width;
    track.height = height;
    track.timebase_num = 1;
    track.timebase_den = 30;
    track.target_bitrate = 5000;
    return track;
}

// The visible bytes of an I420 picture, plane after plane, row after row.
std::vector<uint8_t> pictureBytes(const vpx_image_t* img, unsigned width, unsigned height)
{
    // Leaves out the padding between the width and the stride, so that images from different
    // owners with different strides can be compared as plain vectors. Callers pass even sizes, the
    // coded ones where the movie's are odd. A 96x64 picture gives 6144 luma bytes and twice 1536
    // chroma bytes, 9216 in all.
    std::vector<uint8_t> bytes;
    for (int p = 0; p < 3; ++p) {
        const unsigned w = p ? width / 2 : width;
        const unsigned h = p ? height / 2 : height;
        for (unsigned y = 0; y < h; ++y)
            bytes.insert(bytes.end(), img->planes[p] + y * img->stride[p], img->planes[p] + y * img->stride[p] + w);
    }
    return bytes;
}

TEST(KilnEncoder, CreatedAndDestroyedFileIsHeaderAndEndMarker)
{
    const std::string path = testFile("empty.kvc");
    // Starts at a value other than 0, so the check below proves that a successful create writes
    // the code.
    int error = 1;
    const kiln_encoder_config config = makeConfig(64, 48);
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(error, 0);
    kiln_encoder_destroy(encoder);

    const std::vector<uint8_t> bytes = readBytes(path);
    // 72 bytes of file header and 16 of end marker, with nothing between them because no track was
    // added.
    ASSERT_EQ(bytes.size(), 88u);
    const auto header = readRecord<kiln_file_header>(bytes, 0);
    // The length is given, so the comparison needs no terminator after the four characters of a
    // magic field.
    EXPECT_EQ(std::string(header.magic1, 4), "QVT ");
    EXPECT_EQ(std::string(header.magic2, 4), "KILN");
    // EXPECT_EQ takes its arguments by reference. The unary plus hands it a promoted copy, so no
    // reference is bound to a field inside the record.
    EXPECT_EQ(+header.version, 10u);
    EXPECT_EQ(+header.frame_rate_num, 30000u);
    EXPECT_EQ(+header.frame_rate_den, 1001u);
    EXPECT_EQ(+header.timebase_den, 30u);
    EXPECT_EQ(+header.target_bitrate, 5000u);
    EXPECT_EQ(header.duration_100ns, 123456789);
    EXPECT_EQ(+header.audio_track_count, 0u);
    EXPECT_EQ(+header.caption_track_count, 0u);
    EXPECT_EQ(+header.video_track_count, 0u);
    EXPECT_EQ(+header.max_packet_size, 0u);
    EXPECT_EQ(+header.audio_channels, 2u);
    EXPECT_EQ(+header.audio_sample_rate, 48000u);
    const auto end = readRecord<kiln_packet_header>(bytes, 72);
    EXPECT_EQ(end.pts, 0);
    EXPECT_EQ(end.size, 0u);
    EXPECT_EQ(end.type, KILN_PACKET_END);
}

TEST(KilnEncoder, DestroyAcceptsNull)
{
    // Passes by returning. The EncodedMovie fixture depends on this: its TearDown destroys a null
    // handle after a test that has already destroyed its own.
    kiln_encoder_destroy(nullptr);
}

TEST(KilnEncoder, OddSizesAreRoundedForTheCodecOnly)
{
    struct Case {
        unsigned width, height, codedWidth, codedHeight;
    };
    // Each odd side goes up by one and even sides stay: 33x17 becomes 34x18, 1x3 becomes 2x4, and
    // in 854x479 only the height changes. The file then carries both sizes, the coded one in the
    // file header and the given one in the video track header.
    for (const Case& c : {Case{33, 17, 34, 18}, Case{64, 48, 64, 48}, Case{1, 3, 2, 4}, Case{854, 479, 854, 480}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string path = testFile("odd.kvc");
        int error = 0;
        const kiln_encoder_config config = makeConfig(c.width, c.height);
        kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->coded_width, c.codedWidth);
        EXPECT_EQ(encoder->coded_height, c.codedHeight);
        // Both images need even sides, because I420 stores one chroma sample for every two columns
        // and every two rows.
        for (vpx_image_t* img : {encoder->input_image, encoder->output_image}) {
            EXPECT_EQ(img->d_w, c.codedWidth);
            EXPECT_EQ(img->d_h, c.codedHeight);
            EXPECT_EQ(img->fmt, VPX_IMG_FMT_I420);
        }
        const kiln_video_track_header track = makeVideoTrack(c.width, c.height);
        ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);
        paintFrame(encoder, 0);
        ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 1, 0), 0);
        kiln_encoder_destroy(encoder);

        const ParsedFile file = parse(readBytes(path));
        EXPECT_EQ(+file.header.coded_width, c.codedWidth);
        EXPECT_EQ(+file.header.coded_height, c.codedHeight);
        ASSERT_TRUE(file.hasVideoTrack);
        EXPECT_EQ(+file.videoTrack.width, c.width);
        EXPECT_EQ(+file.videoTrack.height, c.height);
        EXPECT_EQ(std::memcmp(&file.videoTrack, &track, sizeof track), 0) << "the track header is written unchanged";
        EXPECT_EQ(file.packets.size(), 1u);
        EXPECT_TRUE(file.endMarker);
    }
}

// Gives each test a handle on a fresh movie.kvc and a second decoder that sees nothing but stored
// packets. The video track is left for the test to add. A test that destroys the handle itself, to
// complete the file before reading it, must set `encoder` to null or TearDown would destroy it a
// second time.
class EncodedMovie : public testing::Test {
protected:
    static constexpr unsigned kWidth = 96;
    static constexpr unsigned kHeight = 64;
    // More than two key frame intervals of at most 32 frames, so at least three key frames occur:
    // frame 0, one by frame 32 and one by frame 64.
    static constexpr int kFrames = 80;

    void SetUp() override
    {
        path = testFile("movie.kvc");
        int error = 0;
        const kiln_encoder_config config = makeConfig(kWidth, kHeight);
        encoder = kiln_encoder_create(path.c_str(), &config, &error);
        ASSERT_NE(encoder, nullptr);
        // This decoder builds inter frames on the pictures it decoded before, so it must be given
        // the packets from the first one on, in order and without gaps.
        ASSERT_EQ(vpx_codec_dec_init(&reference, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
    }

    void TearDown() override
    {
        kiln_encoder_destroy(encoder);
        vpx_codec_destroy(&reference);
    }

    // Decodes one stored packet with an independent decoder.
    const vpx_image_t* decodeReference(const Packet& packet)
    {
        // The picture returned lives in the decoder's own memory and is good only until the next
        // packet is decoded. Null means that the packet gave no picture.
        EXPECT_EQ(vpx_codec_decode(&reference, packet.payload.data(), static_cast<unsigned>(packet.payload.size()),
                                   nullptr, 0),
                  VPX_CODEC_OK);
        vpx_codec_iter_t iter = nullptr;
        return vpx_codec_get_frame(&reference, &iter);
    }

    std::string path;
    kiln_encoder* encoder = nullptr;
    vpx_codec_ctx_t reference{};
};

TEST_F(EncodedMovie, PacketsAreKeyedStampedAndDecodeToTheOutputImage)
{
    const kiln_video_track_header track = makeVideoTrack(kWidth, kHeight);
    ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);

    // Keep the decoded picture of every frame to compare with the stored packets.
    std::vector<std::vector<uint8_t>> decodedY;
    for (int frame = 0; frame < kFrames; ++frame) {
        paintFrame(encoder, frame);
        // A step of 333667 units of 100 ns is one frame at 30000/1001 frames per second, rounded.
        // The stamps must come back from the file exactly as given, for example 1001001 for frame
        // 3.
        ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 1, frame * 333667), 0);
        const vpx_image_t* out = encoder->output_image;
        // The handle has one output image, which the next wanted frame overwrites, so the luma
        // rows are copied out now, without their padding.
        std::vector<uint8_t> y;
        for (unsigned row = 0; row < kHeight; ++row)
            y.insert(y.end(), out->planes[0] + row * out->stride[0], out->planes[0] + row * out->stride[0] + kWidth);
        decodedY.push_back(std::move(y));
    }
    // Completes the file, so that the parse below finds the final header and the end marker.
    kiln_encoder_destroy(encoder);
    encoder = nullptr;

    const ParsedFile file = parse(readBytes(path));
    EXPECT_EQ(+file.header.video_track_count, 1u);
    ASSERT_EQ(file.packets.size(), static_cast<size_t>(kFrames));
    EXPECT_TRUE(file.endMarker);
    EXPECT_EQ(file.endOffset, readBytes(path).size()) << "nothing follows the end marker";

    uint32_t largest = 0;
    int sinceKey = 0;
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        const Packet& packet = file.packets[i];
        EXPECT_EQ(+packet.header.pts, i * 333667);
        ASSERT_TRUE(packet.header.type == KILN_PACKET_VIDEO || packet.header.type == KILN_PACKET_VIDEO_KEY);
        if (i == 0) {
            EXPECT_EQ(+packet.header.type, KILN_PACKET_VIDEO_KEY);
        }
        // Counts the packets since the last key frame, which itself counts as 0. With key frames
        // at 0 and 32, packet 31 reaches 31, the highest count allowed; a 32 would mean that the
        // next key frame comes at least 33 after the last.
        sinceKey = packet.header.type == KILN_PACKET_VIDEO_KEY ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 32) << "key frames at most 32 apart";
        // The size field covers the payload alone, so the header's largest packet size is compared
        // without the 16 bytes of each packet header.
        largest = std::max<uint32_t>(largest, +packet.header.size);

        // The descrambled payload is the VP8 frame: it decodes to the same
        // picture the encoder left in its output image.
        const vpx_image_t* img = decodeReference(packet);
        ASSERT_NE(img, nullptr);
        for (unsigned row = 0; row < kHeight; ++row)
            ASSERT_EQ(std::memcmp(img->planes[0] + row * img->stride[0], decodedY[i].data() + row * kWidth, kWidth), 0)
                << "row " << row;
    }
    EXPECT_EQ(+file.header.max_packet_size, largest);
}

TEST_F(EncodedMovie, UnwantedDecodedFrameLeavesOutputImageButDecoderKeepsUp)
{
    const kiln_video_track_header track = makeVideoTrack(kWidth, kHeight);
    ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);
    // Makes the handle fill its output image by decoding its own packets. By default it would use
    // the encoder's reconstruction, and the handle's decoder would not be put to the test.
    encoder->decode_back = 1;

    vpx_image_t* out = encoder->output_image;
    for (int p = 0; p < 3; ++p)
        std::memset(out->planes[p], 0xAB, static_cast<size_t>(out->stride[p]) * (p ? kHeight / 2 : kHeight));
    // Taken after the marking, so that any write to the visible picture by the ten unwanted frames
    // shows as a difference.
    const std::vector<uint8_t> before = pictureBytes(out, kWidth, kHeight);

    for (int frame = 0; frame < 10; ++frame) {
        paintFrame(encoder, frame);
        ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 0, frame), 0);
    }
    EXPECT_EQ(pictureBytes(out, kWidth, kHeight), before);

    // The next inter frame decodes correctly only if the decoder saw all ten.
    paintFrame(encoder, 10);
    // Asking for frame 10 makes the handle's decoder work through the ten packets before it first,
    // since this inter frame builds on them.
    ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 1, 10), 0);
    const std::vector<uint8_t> decoded = pictureBytes(out, kWidth, kHeight);
    kiln_encoder_destroy(encoder);
    encoder = nullptr;

    const ParsedFile file = parse(readBytes(path));
    ASSERT_EQ(file.packets.size(), 11u);
    // If frame 10 were a key frame it would decode without the ten before it, and the comparison
    // would say nothing about whether they were decoded.
    EXPECT_EQ(+file.packets[10].header.type, KILN_PACKET_VIDEO);
    const vpx_image_t* img = nullptr;
    // Every packet is decoded, but only the last picture is looked at; the earlier pointers are
    // stale by then.
    for (const Packet& packet : file.packets)
        img = decodeReference(packet);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(pictureBytes(img, kWidth, kHeight), decoded);
}

// Draws frame `frame` of a scene with motion in it: the drifting pattern of
// paintFrame, a bright square crossing it and a block that changes shade.
void paintScene(kiln_encoder* encoder, int frame)
{
    paintFrame(encoder, frame);
    vpx_image_t* img = encoder->input_image;
    // The side must be smaller than the coded width, because the remainders below divide by the
    // difference. In a 128x32 picture the side is 12, so the square's left edge wraps at 116 and
    // its top at 20: frame 40 puts it at left 4, top 0. The smallest picture used, 2x4 coded,
    // gives a side of 1 and keeps the square in column 0.
    const unsigned side = encoder->coded_height * 3 / 8;
    const unsigned left = (static_cast<unsigned>(frame) * 3) % (encoder->coded_width - side);
    const unsigned top = (static_cast<unsigned>(frame) * 2) % (encoder->coded_height - side);
    for (unsigned y = top; y < top + side; ++y)
        std::memset(img->planes[0] + y * img->stride[0] + left, 235, side);
    // The block in the top left corner is painted last and covers the square where they meet. Its
    // shade holds for seven frames: 16 for frames 0 to 6, 36 for 7 to 13, up to 196, and back to
    // 16 at frame 70.
    for (unsigned y = 0; y < side; ++y)
        std::memset(img->planes[0] + y * img->stride[0], 16 + (frame / 7) * 20 % 200, side);
}

// One movie encoded on a handle that wants the picture of every frame: the
// pictures it decoded, its file and where its key frames fell.
struct LazyReference {
    // Indexed by frame number, as whole I420 pictures without padding.
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> file;
    // Packet indexes, which are frame numbers too, since each frame encoded writes one packet.
    std::vector<int> keys;
};

// At the good deadline libvpx codes the same pictures into the same bytes
// every time (realtime mode adapts its speed to the clock), so two handles
// given the same movie write the same stream.
class LazyDecodeBack : public testing::Test {
protected:
    // Two macroblock rows: libvpx's encoder threads have no rows to wait
    // for each other on, which keeps 70 frames at the good deadline quick.
    static constexpr unsigned kWidth = 128;
    static constexpr unsigned kHeight = 32;
    // Beyond two intervals of at most 32 frames, so the movie has at least three key frames, with
    // frames left over after the third.
    static constexpr int kFrames = 70;

    using Handle = std::unique_ptr<kiln_encoder, decltype(&kiln_encoder_destroy)>;

    // Returns a handle that is ready for frames, its track already added, or a null one when
    // creation failed, which callers must check. The checks are EXPECT because the ASSERT macros
    // return without a value and can't be used in a function that returns one.
    static Handle create(const std::string& name)
    {
        int error = 0;
        const kiln_encoder_config config = makeConfig(kWidth, kHeight, KILN_DEADLINE_GOOD);
        Handle encoder(kiln_encoder_create(testFile(name).c_str(), &config, &error), &kiln_encoder_destroy);
        EXPECT_NE(encoder, nullptr);
        if (encoder != nullptr) {
            // The pictures of these handles are decoded back from the packets.
            encoder->decode_back = 1;
            const kiln_video_track_header track = makeVideoTrack(kWidth, kHeight);
            EXPECT_EQ(kiln_encoder_add_video_track(encoder.get(), &track), 0);
        }
        return encoder;
    }

    // Completes the file of `encoder`, made as `name`, and reads it back.
    static std::vector<uint8_t> finish(Handle& encoder, const std::string& name)
    {
        // Finishing by an explicit call lets its result be checked, which the destroy run by
        // reset() would not report. `name` has to be the one given to create, since the path is
        // made from it again.
        EXPECT_EQ(kiln_encoder_finish(encoder.get()), 0);
        encoder.reset();
        return readBytes(testFile(name));
    }

    // Encodes the reference movie on first use within a test and hands out the stored result
    // afterwards. gtest makes a new fixture object for each test, so nothing is carried over from
    // one test to another. When the handle can't be created the result stays empty, and the tests
    // check the number of pictures or keys before they index into it.
    const LazyReference& reference()
    {
        if (!made) {
            // Set before the work starts, so a creation that failed is not tried again by a later
            // call.
            made = true;
            Handle encoder = create("a.kvc");
            if (encoder == nullptr)
                return ref;
            for (int frame = 0; frame < kFrames; ++frame) {
                paintScene(encoder.get(), frame);
                EXPECT_EQ(kiln_encoder_video_encode_frame(encoder.get(), 1, frame), 0);
                ref.pictures.push_back(pictureBytes(encoder->output_image, kWidth, kHeight));
            }
            ref.file = finish(encoder, "a.kvc");
            const ParsedFile parsed = parse(ref.file);
            for (size_t i = 0; i < parsed.packets.size(); ++i)
                if (parsed.packets[i].header.type == KILN_PACKET_VIDEO_KEY)
                    ref.keys.push_back(static_cast<int>(i));
        }
        return ref;
    }

    // Fills the output image with a picture no decoder makes.
    static std::vector<uint8_t> markOutput(kiln_encoder* encoder)
    {
        // The bytes returned are what the output image must still hold until the first wanted
        // frame replaces them.
        vpx_image_t* out = encoder->output_image;
        for (int p = 0; p < 3; ++p)
            std::memset(out->planes[p], 0xAB, static_cast<size_t>(out->stride[p]) * (p ? kHeight / 2 : kHeight));
        return pictureBytes(out, kWidth, kHeight);
    }

    // Asks the handle's own decoder for the width of the stream it has seen. The tests take 0 as
    // proof that it has not been given a packet.
    static unsigned decodedWidth(kiln_encoder* encoder)
    {
        vpx_codec_stream_info_t info{};
        // libvpx expects the caller to fill in the size of the structure before the call.
        info.sz = sizeof info;
        EXPECT_EQ(vpx_codec_get_stream_info(&encoder->decoder, &info), VPX_CODEC_OK);
        return info.w;
    }

    LazyReference ref;
    bool made = false;
};

TEST_F(LazyDecodeBack, AWantedPictureIsTheOneEveryFrameDecodedWouldGive)
{
    const LazyReference& a = reference();
    ASSERT_EQ(a.pictures.size(), static_cast<size_t>(kFrames));
    ASSERT_GE(a.keys.size(), 3u) << "the movie spans at least two key frame intervals";
    ASSERT_EQ(a.keys[0], 0);
    const int k1 = a.keys[1];
    const int k2 = a.keys[2];
    // The cases below ask for frame k1 - 3, which has to come after frame 0.
    ASSERT_GE(k1, 4);
    // Puts the third key frame at least three frames before the end, so that k2 + 1 is a real
    // frame and the run from 2 to kFrames - 2 passes over both later key frames.
    ASSERT_LE(k2 + 1, kFrames - 2);

    struct Case {
        const char* name;
        std::set<int> wanted;
    };
    // With key frames at 0, 32 and 64, the second case asks for frame 48 alone: the picture
    // depends on packets 32 to 48, none of which was wanted before. The third asks for 29 and 33,
    // so the key frame between them goes by unwanted.
    const Case cases[] = {
        {"frame 0 alone", {0}},
        {"mid-interval, its key frame unseen", {k1 + (k2 - k1) / 2}},
        {"the first frame after a key frame", {k1 - 3, k1 + 1}},
        {"a key frame", {k1 - 1, k1}},
        {"the last frame", {kFrames - 1}},
        {"after a run spanning several key frames", {2, kFrames - 2}},
        {"every other frame", {0, 2, 4, 6, k1 - 1, k1 + 1, k1 + 2, k2 + 1, kFrames - 1}},
        {"never", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle b = create("b.kvc");
        ASSERT_NE(b, nullptr);
        // What the output image should show at any moment: the mark at first, then the picture of
        // the last wanted frame.
        std::vector<uint8_t> shown = markOutput(b.get());
        for (int frame = 0; frame < kFrames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            paintScene(b.get(), frame);
            const bool wanted = c.wanted.count(frame) != 0;
            ASSERT_EQ(kiln_encoder_video_encode_frame(b.get(), wanted ? 1 : 0, frame), 0);
            if (wanted)
                shown = a.pictures[frame];
            ASSERT_EQ(pictureBytes(b->output_image, kWidth, kHeight), shown)
                << (wanted ? "the picture of this frame" : "the picture last asked for, unchanged");
            // What waits to be decoded never reaches back past a key frame.
            ASSERT_LE(b->pending_count, 32u);
        }
        // With no frame wanted the decoder must still be untouched at the end; otherwise it has
        // seen at least one key frame and knows the width.
        EXPECT_EQ(decodedWidth(b.get()), c.wanted.empty() ? 0u : kWidth) << "a picture never wanted is never decoded";
        EXPECT_EQ(finish(b, "b.kvc"), a.file) << "the decode-back never touches the file";
    }
}

TEST_F(LazyDecodeBack, AKeptPacketThatFailsIsReportedByTheCallThatDecodes)
{
    const LazyReference& a = reference();
    ASSERT_GE(a.keys.size(), 2u);
    const int k1 = a.keys[1];
    // Frames 0 to 4 are kept and frame 5 is the wanted one, so the second key frame has to come
    // later. A key frame among them would make the packets before it unnecessary, and the spoilt
    // one might never be decoded.
    ASSERT_GE(k1, 6);

    struct Case {
        const char* name;
        size_t packet;     // the kept packet spoilt (of frames 0 to 4)
        size_t at;         // its first byte spoilt
        size_t bytes;      // how many, each inverted
        bool untilNextKey; // the pictures after it fail up to the next key frame
    };
    // A VP8 packet starts with a 3-byte tag whose second and third bytes hold the upper bits of
    // the first partition's size; in a key frame the start code follows at byte 3. Inverting tag
    // bytes 5 and 0 gives 250 and 255, which turns a size of about 40 bytes into more than
    // 524,000, far beyond the packet.
    const Case cases[] = {
        // The start code of the key frame: the decoder refuses it and,
        // without a key frame, every packet after it.
        {"the key frame", 0, 3, 1, true},
        // The size of a later picture's first partition, which its packet
        // can't hold: only that packet fails; the wanted one after it decodes.
        {"a picture after the key frame", 2, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle b = create("b.kvc");
        ASSERT_NE(b, nullptr);
        const std::vector<uint8_t> marked = markOutput(b.get());
        DebugLines debug;
        for (int frame = 0; frame < 5; ++frame) {
            paintScene(b.get(), frame);
            ASSERT_EQ(kiln_encoder_video_encode_frame(b.get(), 0, frame), 0);
        }
        // The unwanted frames only keep their packets, so nothing has been decoded and nothing
        // reported yet.
        EXPECT_TRUE(debug.lines.empty());
        ASSERT_EQ(b->pending_count, 5u);
        // pending_ends holds the offset just past each kept packet within pending_data, so a
        // packet begins where the one before it ends, and the first at 0. With ends 900, 1000 and
        // 1080, packet 2 begins at 1000 and its byte 1 lies at 1001.
        const size_t begin = c.packet == 0 ? 0 : b->pending_ends[c.packet - 1];
        // Makes sure that the bytes to be spoilt lie inside this packet and don't run into the
        // next one.
        ASSERT_GT(b->pending_ends[c.packet], begin + c.at + c.bytes);
        // Inverting changes a byte whatever its value, where storing a fixed value might happen to
        // leave it as it was.
        for (size_t i = 0; i < c.bytes; ++i)
            b->pending_data[begin + c.at + i] ^= 0xff;

        paintScene(b.get(), 5);
        // This call decodes the five kept packets before its own. A failure among them fails the
        // whole call, even in the second case, where the wanted packet itself can be decoded.
        EXPECT_EQ(kiln_encoder_video_encode_frame(b.get(), 1, 5), KILN_ERR_DECODE_FRAME);
        // One line for the call, however many packets failed in it: in the first case the key
        // frame and the inter frames after it are all refused.
        EXPECT_EQ(debug.lines,
                  std::vector<std::string>{"Kiln error: kiln_encoder_video_encode_frame() : Couldn't decode frame.\n"});
        EXPECT_EQ(pictureBytes(b->output_image, kWidth, kHeight), marked);
        EXPECT_EQ(b->pending_count, 0u) << "each kept packet was given to the decoder once";

        // The next key frame puts the decoder back in step.
        for (int frame = 6; frame < k1 + 2; ++frame) {
            // Runs past the second key frame by one, so that both the key frame and the first
            // inter frame built on it are compared with the reference.
            SCOPED_TRACE("frame " + std::to_string(frame));
            paintScene(b.get(), frame);
            const int result = kiln_encoder_video_encode_frame(b.get(), 1, frame);
            if (frame < k1 && c.untilNextKey) {
                EXPECT_EQ(result, KILN_ERR_DECODE_FRAME);
                EXPECT_EQ(pictureBytes(b->output_image, kWidth, kHeight), marked);
            } else if (frame < k1) {
                // Decoded, from a reference the spoilt picture left damaged.
                EXPECT_EQ(result, 0);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(pictureBytes(b->output_image, kWidth, kHeight), a.pictures[frame]);
            }
        }
        // The remaining frames are needed for the comparison below: the file can only equal the
        // reference file if it holds the same frames to the end.
        for (int frame = k1 + 2; frame < kFrames; ++frame) {
            paintScene(b.get(), frame);
            ASSERT_EQ(kiln_encoder_video_encode_frame(b.get(), 0, frame), 0);
        }
        EXPECT_EQ(finish(b, "b.kvc"), a.file) << "only the kept copy was spoilt";
    }
}

// The picture a wanted frame gets without a decode (libvpx's reconstruction)
// against what a decoder of its own makes of the written packets, byte for
// byte: sizes odd and even (one or many macroblocks, partial ones at the
// edges), every deadline, key and inter frames (the movie passes a key frame
// interval), bit rates that quantise coarsely and finely, and frames not
// wanted in between. At the end the handle is switched to decoding back:
// the packets it kept while it used the reconstruction bring its decoder
// up to the same picture.
TEST(KilnEncoder, TheReconstructedPictureIsTheDecodedOne)
{
    // The bit rate is in kbit/s and replaces the one makeConfig sets.
    struct Case {
        unsigned width, height, deadline, bitrate;
    };
    const Case cases[] = {
        {33, 17, KILN_DEADLINE_REALTIME, 5000}, {176, 144, KILN_DEADLINE_REALTIME, 300},
        {35, 51, KILN_DEADLINE_GOOD, 5000},     {176, 144, KILN_DEADLINE_GOOD, 100},
        {96, 64, KILN_DEADLINE_GOOD, 10000},    {1, 3, KILN_DEADLINE_GOOD, 5000},
        {47, 33, KILN_DEADLINE_BEST, 1000},     {160, 96, KILN_DEADLINE_BEST, 5000},
    };
    constexpr int kFrames = 40; // a key frame interval is at most 32
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " deadline " +
                     std::to_string(c.deadline) + " " + std::to_string(c.bitrate) + " kbit/s");
        const std::string path = testFile("reconstructed.kvc");
        int error = 0;
        kiln_encoder_config config = makeConfig(c.width, c.height, c.deadline);
        config.target_bitrate = c.bitrate;
        kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
        ASSERT_NE(encoder, nullptr);
        ASSERT_EQ(encoder->decode_back, 0) << "the reconstruction is the default";
        // The output image has the coded size, so a 1x3 movie is compared as 2x4.
        const unsigned w = encoder->coded_width;
        const unsigned h = encoder->coded_height;
        const kiln_video_track_header track = makeVideoTrack(c.width, c.height);
        ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);
        // An entry stays empty for a frame that was not wanted, and the comparison loop uses that
        // to pass over it.
        std::vector<std::vector<uint8_t>> shown(kFrames);
        for (int frame = 0; frame < kFrames; ++frame) {
            // The last frame is decoded back, after the switch; none before.
            if (frame == kFrames - 1) {
                vpx_codec_stream_info_t info{};
                info.sz = sizeof info;
                ASSERT_EQ(vpx_codec_get_stream_info(&encoder->decoder, &info), VPX_CODEC_OK);
                EXPECT_EQ(info.w, 0u) << "no packet was decoded for the pictures before";
                // From here the handle needs its decoder, which has not seen a packet yet. It has
                // to catch up from the packets kept since the last key frame before it can give
                // this picture.
                encoder->decode_back = 1;
            }
            paintScene(encoder, frame);
            // Leaves out frames 1, 4, 7 and so on up to 37. The last frame, 39, must be a wanted
            // one or the switch to decoding back would go uncompared; 39 % 3 is 0, which a change
            // to kFrames has to preserve.
            const bool wanted = frame % 3 != 1;
            ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, wanted ? 1 : 0, frame), 0) << "frame " << frame;
            if (wanted)
                shown[frame] = pictureBytes(encoder->output_image, w, h);
        }
        kiln_encoder_destroy(encoder);

        const ParsedFile file = parse(readBytes(path));
        ASSERT_EQ(file.packets.size(), static_cast<size_t>(kFrames));
        vpx_codec_ctx_t decoder{};
        ASSERT_EQ(vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
        int keys = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const Packet& packet = file.packets[frame];
            keys += packet.header.type == KILN_PACKET_VIDEO_KEY;
            // Packets of unwanted frames are decoded as well, because the inter frames after them
            // build on their pictures.
            ASSERT_EQ(vpx_codec_decode(&decoder, packet.payload.data(), static_cast<unsigned>(packet.payload.size()),
                                       nullptr, 0),
                      VPX_CODEC_OK);
            vpx_codec_iter_t iter = nullptr;
            const vpx_image_t* decoded = vpx_codec_get_frame(&decoder, &iter);
            ASSERT_NE(decoded, nullptr);
            if (!shown[frame].empty()) {
                EXPECT_EQ(shown[frame], pictureBytes(decoded, w, h));
            }
        }
        EXPECT_GE(keys, 2) << "key frames and inter frames both compared";
        vpx_codec_destroy(&decoder);
    }
}

TEST(KilnEncoder, AudioTrackIsStoredScrambledAfterItsHeader)
{
    const std::string path = testFile("audio.kvc");
    int error = 0;
    const kiln_encoder_config config = makeConfig(32, 32);
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);

    std::vector<uint8_t> data(5000);
    // The pattern repeats every 251 bytes, so data displaced by 256 or a multiple of a usual block
    // size would not match by accident: a shift of 256 changes the values by 5.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 251);
    const std::vector<uint8_t> original = data;
    kiln_audio_track_header track{};
    std::snprintf(track.name, sizeof track.name, "Kiln Audio Track %d", 0);
    track.channels = 2;
    track.sample_rate = 48000;
    track.bits_per_sample = 16;
    track.data_size = static_cast<uint32_t>(data.size());
    ASSERT_EQ(kiln_encoder_add_audio_track(encoder, &track, data.data()), 0);
    EXPECT_EQ(data, original) << "the caller's buffer is left untouched";
    kiln_encoder_destroy(encoder);

    const std::vector<uint8_t> bytes = readBytes(path);
    // The file header, the 96-byte track header, the 5000 bytes of data and the end marker add up
    // to 5184, so scrambling leaves the length as it is.
    ASSERT_EQ(bytes.size(), 72u + 96u + data.size() + 16u);
    EXPECT_EQ(std::memcmp(bytes.data() + 72, &track, sizeof track), 0);
    // The data starts at 72 + 96 = 168. It must differ from the original here and equal it after
    // parse has descrambled it; the two checks together show that it is stored scrambled.
    EXPECT_NE(std::vector<uint8_t>(bytes.begin() + 168, bytes.begin() + 168 + 5000), original);
    const ParsedFile file = parse(bytes);
    EXPECT_EQ(+file.header.audio_track_count, 1u);
    EXPECT_EQ(file.audio, original);
    EXPECT_TRUE(file.endMarker);
}

TEST(KilnEncoder, CaptionTrackHeaderIsWrittenUnchangedAndCounted)
{
    const std::string path = testFile("caption.kvc");
    int error = 0;
    const kiln_encoder_config config = makeConfig(32, 32);
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);
    kiln_caption_track_header caption{};
    // Counts upwards from 1, so a byte lost, moved or cleared on the way to the file makes the
    // memcmp fail.
    for (size_t i = 0; i < sizeof caption.data; ++i)
        caption.data[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(kiln_encoder_add_caption_track(encoder, &caption), 0);
    kiln_encoder_destroy(encoder);

    const std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 72u + 72u + 16u);
    EXPECT_EQ(std::memcmp(bytes.data() + 72, &caption, sizeof caption), 0);
    // Read on its own, because parse does not step over caption track headers.
    EXPECT_EQ(readRecord<kiln_file_header>(bytes, 0).caption_track_count, 1u);
}

TEST(KilnEncoder, UncreatableFileFailsWithItsCodeAndDebugLine)
{
    DebugLines debug;
    int error = 0;
    const kiln_encoder_config config = makeConfig(32, 32);
    // The directory is missing, so the open fails for root as well, which a directory without
    // write permission would not guarantee.
    kiln_encoder* encoder = kiln_encoder_create("/nonexistent-dir/movie.kvc", &config, &error);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_EQ(error, KILN_ERR_CREATE_FILE);
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(debug.lines[0], "Kiln error: kiln_encoder_create() : Couldn't create file.\n");
}

TEST(KilnEncoder, ZeroSizedPictureFailsToInitialiseTheEncoder)
{
    DebugLines debug;
    int error = 0;
    // Zero is already even, so rounding does not turn it into a size the codec would take.
    const kiln_encoder_config config = makeConfig(0, 0);
    const std::string path = testFile("zero.kvc");
    EXPECT_EQ(kiln_encoder_create(path.c_str(), &config, &error), nullptr);
    EXPECT_EQ(error, KILN_ERR_INIT_ENCODER);
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(debug.lines[0], "Kiln error: kiln_encoder_create() : Couldn't initialise encoder.\n");
    EXPECT_FALSE(std::ifstream(path).good()) << "no file is created before the codec is ready";
}

TEST(KilnEncoder, DestroyAfterFailedEncodeStillWritesTheTail)
{
    DebugLines debug;
    const std::string path = testFile("failed.kvc");
    int error = 0;
    const kiln_encoder_config config = makeConfig(64, 48);
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);
    const kiln_video_track_header track = makeVideoTrack(64, 48);
    ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);
    for (int frame = 0; frame < 3; ++frame) {
        paintFrame(encoder, frame);
        ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 0, frame), 0);
    }

    // An image the codec refuses makes the encode call fail.
    const vpx_img_fmt_t format = encoder->input_image->fmt;
    // Only the description of the image is changed. The codec compares the format with its
    // configuration before it touches the picture, so the call fails without a frame being coded.
    encoder->input_image->fmt = VPX_IMG_FMT_NONE;
    EXPECT_EQ(kiln_encoder_video_encode_frame(encoder, 0, 3), KILN_ERR_ENCODE_FRAME);
    // Put back before the handle is destroyed, so that the rest of its life sees the image as it
    // was made.
    encoder->input_image->fmt = format;
    ASSERT_EQ(debug.lines.size(), 1u);
    EXPECT_EQ(debug.lines[0], "Kiln error: kiln_encoder_video_encode_frame() : Couldn't encode frame.\n");
    kiln_encoder_destroy(encoder);

    const ParsedFile file = parse(readBytes(path));
    EXPECT_EQ(+file.header.video_track_count, 1u);
    // The refused frame left no packet, and the three before it are all there.
    EXPECT_EQ(file.packets.size(), 3u);
    EXPECT_TRUE(file.endMarker);
    EXPECT_GT(+file.header.max_packet_size, 0u);
}

TEST(KilnEncoder, WriteFailuresAreReportedByTheStepAndTheCaller)
{
    // A full device (like /dev/full) accepts the open and fails every write
    // that reaches it.
    const std::string device = makeFullDevice(testDirectory("device"));
    if (device.empty())
        GTEST_SKIP() << "only root may make the device";
    DebugLines debug;
    int error = 0;
    const kiln_encoder_config config = makeConfig(320, 240);
    kiln_encoder* encoder = kiln_encoder_create(device.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr) << "the header still sits in the stream's buffer";

    int result = 0;
    // Multiplying by 37 moves the luma pattern by 185 levels from frame to frame instead of 5. The
    // loop ends at the first failure; the bound of 200 only keeps it from running on if none is
    // reported.
    for (int frame = 0; frame < 200 && result == 0; ++frame) {
        paintFrame(encoder, frame * 37);
        result = kiln_encoder_video_encode_frame(encoder, 0, frame);
    }
    EXPECT_EQ(result, KILN_ERR_ENCODE_WRITE_PACKET);
    // The function that writes packets reports the step that failed, then the encode call reports
    // its own failure.
    ASSERT_EQ(debug.lines.size(), 2u);
    // Whether the buffer overflows in a packet header or in its data depends on the packet sizes,
    // so both lines are accepted.
    EXPECT_TRUE(debug.lines[0] == "Kiln error: kiln_encoder_write_video_packet() : Couldn't write packet header.\n" ||
                debug.lines[0] ==
                    "Kiln error: kiln_encoder_write_video_packet() : Couldn't write encrypted packet data.\n")
        << debug.lines[0];
    EXPECT_EQ(debug.lines[1], "Kiln error: kiln_encoder_video_encode_frame() : Couldn't write packet.\n");

    // Bytes buffered before the failure are lost with it: the stream stays
    // failed, so no later frame is reported as written.
    for (int frame = 0; frame < 5; ++frame) {
        paintFrame(encoder, frame);
        EXPECT_EQ(kiln_encoder_video_encode_frame(encoder, 0, 1000 + frame), KILN_ERR_ENCODE_WRITE_PACKET);
    }

    std::vector<uint8_t> big(1 << 20, 1);
    kiln_audio_track_header audio{};
    audio.data_size = static_cast<uint32_t>(big.size());
    // The track is far larger than what a stream buffers, and the stream has failed already. The
    // step that reports it is left open here; TrackFailuresReportTheirOwnCodeAndLine checks the
    // separate codes.
    EXPECT_LT(kiln_encoder_add_audio_track(encoder, &audio, big.data()), 0);
    kiln_encoder_destroy(encoder);
}

TEST(KilnEncoder, FinishCompletesTheFileOnce)
{
    const std::string path = testFile("finished.kvc");
    int error = 0;
    const kiln_encoder_config config = makeConfig(64, 48);
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);
    const kiln_video_track_header track = makeVideoTrack(64, 48);
    ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);
    for (int frame = 0; frame < 4; ++frame) {
        paintFrame(encoder, frame);
        ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 0, frame), 0);
    }
    ASSERT_EQ(kiln_encoder_finish(encoder), 0);

    // Complete on disk before the handle is destroyed.
    const std::vector<uint8_t> finished = readBytes(path);
    const ParsedFile file = parse(finished);
    EXPECT_EQ(+file.header.video_track_count, 1u);
    EXPECT_EQ(file.packets.size(), 4u);
    EXPECT_TRUE(file.endMarker);
    EXPECT_EQ(file.endOffset, finished.size());

    // Nothing more reaches the file: not a frame, not a second tail.
    DebugLines debug;
    paintFrame(encoder, 4);
    // The codec still accepts the frame; it is the packet write that fails, which is why the code
    // is that of the write and not of the encoding.
    EXPECT_EQ(kiln_encoder_video_encode_frame(encoder, 0, 4), KILN_ERR_ENCODE_WRITE_PACKET);
    // Repeats the first answer instead of reporting the late frame, whose failure has already been
    // returned to its caller.
    EXPECT_EQ(kiln_encoder_finish(encoder), 0);
    kiln_encoder_destroy(encoder);
    EXPECT_EQ(readBytes(path), finished);
    EXPECT_EQ(debug.lines.size(), 2u) << "the packet write and the encode call, nothing from the finish";
}

TEST(KilnEncoder, FinishReportsALastWriteThatDidNotReachTheFile)
{
    // The child writes a movie, flushes it, and encodes one more frame, whose
    // packet stays in the stream's buffer: the finished file needs that
    // packet and the end marker. The file size limit is then set `shortBy`
    // bytes under that size, and `framesPast` more frames are encoded.
    struct Case {
        long shortBy;
        int framesPast;
        int code;
        std::vector<std::string> lines;
    };
    // The end marker takes the last 16 bytes. Short by 20, the limit cuts 4 bytes into the last
    // packet, so flushing the data fails. Short by 8, the packet still fits and half of the marker
    // does not, so the marker's own code is returned.
    const Case cases[] = {
        {0, 0, 0, {}},
        {20, 0, KILN_ERR_FINISH_DATA, {"Kiln error: kiln_encoder_finish() : Couldn't write buffered data.\n"}},
        {8, 0, KILN_ERR_FINISH_END_MARKER, {"Kiln error: kiln_encoder_finish() : Couldn't write end marker.\n"}},
        // The limit below what the file holds: the frames after it fill the
        // stream's buffer, whose write fails and is dropped. The stream is
        // left empty and failed, and a flush of it succeeds: the finish
        // still knows that data was lost.
        {4000, 200, KILN_ERR_FINISH_DATA, {"Kiln error: kiln_encoder_finish() : Couldn't write buffered data.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("short by " + std::to_string(c.shortBy));
        const std::string path = testFile("limited.kvc");
        // The cases share one path, so the file of the case before is removed and can't be
        // mistaken for this one's.
        std::remove(path.c_str());
        // A file size limit holds for the whole process, so it is set in a child and the other
        // tests keep theirs. Checks made in the child would not count in this process, so it sends
        // its results back as text.
        const std::string report = inChild([&] {
            DebugLines debug;
            int error = 0;
            const kiln_encoder_config config = makeConfig(64, 48);
            kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
            if (encoder == nullptr)
                return std::string("create failed");
            const kiln_video_track_header track = makeVideoTrack(64, 48);
            kiln_encoder_add_video_track(encoder, &track);
            for (int frame = 0; frame < 5; ++frame) {
                paintFrame(encoder, frame);
                kiln_encoder_video_encode_frame(encoder, 0, frame);
            }
            // Puts the first five packets on disk, which makes `flushed` the length the file
            // already has when the limit is set.
            std::fflush(encoder->file);
            const long flushed = std::ftell(encoder->file);
            paintFrame(encoder, 5);
            kiln_encoder_video_encode_frame(encoder, 0, 5);
            // The position includes bytes still in the buffer, so this is the length of the
            // completed file: the end of the sixth packet and 16 bytes of end marker. If that
            // packet ends at 3000, full is 3016, and the limits for 20 and 8 short are 2996 and
            // 3008.
            const long full = std::ftell(encoder->file) + static_cast<long>(sizeof(kiln_packet_header));
            limitFileSize(full - c.shortBy);
            int encoded = 0;
            // Skipped when framesPast is 0, which leaves `encoded` at 0. Otherwise it stops at the
            // first frame whose write fails.
            for (int frame = 6; frame < 6 + c.framesPast && encoded == 0; ++frame) {
                paintFrame(encoder, frame * 37);
                encoded = kiln_encoder_video_encode_frame(encoder, 0, frame);
            }
            debug.lines.clear(); // the finish's lines only
            const int first = kiln_encoder_finish(encoder);
            // Asked twice, since the second call must return the stored result without another
            // attempt or another debug line.
            const int again = kiln_encoder_finish(encoder);
            // Read before destroy, which ends the life of the handle.
            const int reason = encoder->write_error;
            kiln_encoder_destroy(encoder);
            // Six numbers on one line, then the debug lines, each with its own line end. The
            // reading code below depends on this order.
            std::string text = std::to_string(full) + " " + std::to_string(flushed) + " " + std::to_string(encoded) +
                               " " + std::to_string(first) + " " + std::to_string(again) + " " +
                               std::to_string(reason) + "\n";
            for (const std::string& line : debug.lines)
                text += line;
            return text;
        });
        // A report that doesn't start with a number, such as "create failed", sets `full` to 0,
        // and the assertion after the reading then prints the text.
        std::istringstream in(report);
        long full = 0;
        long flushed = 0;
        int encoded = 1;
        int first = 1;
        int again = 1;
        int reason = -1;
        in >> full >> flushed >> encoded >> first >> again >> reason;
        // Steps over the line end after the numbers, which getline would otherwise return as an
        // empty first line.
        in.ignore(1);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line + "\n");
        ASSERT_GT(full, 0) << report;
        EXPECT_EQ(encoded, c.framesPast > 0 ? KILN_ERR_ENCODE_WRITE_PACKET : 0) << "a frame past the limit fails";
        EXPECT_EQ(first, c.code);
        EXPECT_EQ(again, c.code) << "a second call gives the same answer";
        // EFBIG is the error a write gets when it would take the file past the limit.
        EXPECT_EQ(reason, c.code == 0 ? 0 : EFBIG) << "the system's reason is kept for the caller";
        EXPECT_EQ(lines, c.lines) << "one line, not another from destroy";

        const std::vector<uint8_t> bytes = readBytes(path);
        // Read without parse, because a cut file still has a whole header but no complete list of
        // records.
        const auto header = readRecord<kiln_file_header>(bytes, 0);
        if (c.code == 0) {
            EXPECT_EQ(static_cast<long>(bytes.size()), full);
            const ParsedFile file = parse(bytes);
            EXPECT_EQ(file.packets.size(), 6u);
            EXPECT_TRUE(file.endMarker);
            EXPECT_EQ(+header.video_track_count, 1u);
        } else {
            // Cut at the limit (or where it stood when the limit came below
            // it), with the header as first written: a reader sees zero
            // counts and rejects the file.
            EXPECT_EQ(static_cast<long>(bytes.size()), std::max(flushed, full - c.shortBy));
            EXPECT_EQ(+header.video_track_count, 0u);
            EXPECT_EQ(+header.max_packet_size, 0u);
        }
    }
}

TEST(KilnEncoder, AStreamOfTheCallersAndTheDurationOfAShorterFile)
{
    int error = 0;
    const kiln_encoder_config config = makeConfig(64, 48);
    // A null stream gives the code of a file that can't be created, so the result of fopen can be
    // passed on directly, as the next creation does.
    EXPECT_EQ(kiln_encoder_create_stream(nullptr, &config, &error), nullptr);
    EXPECT_EQ(error, KILN_ERR_CREATE_FILE);

    const std::string path = testFile("stream.kvc");
    // The handle takes the stream over: finish closes it, and the test must not close it as well.
    kiln_encoder* encoder = kiln_encoder_create_stream(std::fopen(path.c_str(), "wb"), &config, &error);
    ASSERT_NE(encoder, nullptr);
    const kiln_video_track_header track = makeVideoTrack(64, 48);
    ASSERT_EQ(kiln_encoder_add_video_track(encoder, &track), 0);
    for (int frame = 0; frame < 3; ++frame) {
        paintFrame(encoder, frame);
        ASSERT_EQ(kiln_encoder_video_encode_frame(encoder, 0, frame * 400000), 0);
    }
    EXPECT_EQ(encoder->packets_written, 3u);
    EXPECT_EQ(encoder->last_packet_pts, 800000);
    // Replaces the 123456789 of the configuration. The value is the last time stamp plus one step,
    // 800000 + 400000. It has to be set before the finish, which writes the final header.
    EXPECT_EQ(kiln_encoder_set_duration(encoder, 1200000), 0);
    ASSERT_EQ(kiln_encoder_finish(encoder), 0);
    EXPECT_EQ(encoder->write_error, 0);
    {
        DebugLines debug;
        EXPECT_EQ(kiln_encoder_set_duration(encoder, 5), KILN_ERR_FINISH_DATA) << "too late: the file is closed";
    }
    kiln_encoder_destroy(encoder);

    const std::vector<uint8_t> bytes = readBytes(path);
    const ParsedFile file = parse(bytes);
    EXPECT_EQ(+file.header.duration_100ns, 1200000);
    EXPECT_EQ(file.packets.size(), 3u);
    EXPECT_TRUE(file.endMarker);
}

TEST(KilnEncoder, CreatedConfigurationOverridesTheDefaults)
{
    const std::string path = testFile("config.kvc");
    // Both sides are odd, so the rows for g_w and g_h also show the rounding, to 162 and 92. The
    // bit rate and time base differ from what makeConfig sets, so they can't match by accident.
    kiln_encoder_config config = makeConfig(161, 91);
    config.target_bitrate = 2345;
    config.timebase_num = 1001;
    config.timebase_den = 30000;
    int error = 0;
    kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);
    const vpx_codec_enc_cfg_t& cfg = encoder->config;
    // Asked of the library at run time, so the last column follows the libvpx the test is linked
    // with.
    vpx_codec_enc_cfg_t defaults{};
    ASSERT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &defaults, 0), VPX_CODEC_OK);

    // The members are enums and integers of several types; long long holds them all, so one loop
    // can compare them.
    struct Row {
        const char* member;
        long long created;
        long long expected;
        long long libvpxDefault;
    };
    const Row rows[] = {
        {"rc_end_usage", cfg.rc_end_usage, VPX_CQ, defaults.rc_end_usage},
        {"rc_min_quantizer", cfg.rc_min_quantizer, 8, defaults.rc_min_quantizer},
        {"rc_max_quantizer", cfg.rc_max_quantizer, 40, defaults.rc_max_quantizer},
        {"kf_mode", cfg.kf_mode, VPX_KF_AUTO, defaults.kf_mode},
        {"kf_min_dist", cfg.kf_min_dist, 0, defaults.kf_min_dist},
        {"kf_max_dist", cfg.kf_max_dist, 32, defaults.kf_max_dist},
        {"g_error_resilient", cfg.g_error_resilient, VPX_ERROR_RESILIENT_DEFAULT, defaults.g_error_resilient},
        {"g_lag_in_frames", cfg.g_lag_in_frames, 0, defaults.g_lag_in_frames},
        {"g_threads", cfg.g_threads, 4, defaults.g_threads},
        {"rc_target_bitrate", cfg.rc_target_bitrate, 2345, defaults.rc_target_bitrate},
        {"g_timebase.num", cfg.g_timebase.num, 1001, defaults.g_timebase.num},
        {"g_timebase.den", cfg.g_timebase.den, 30000, defaults.g_timebase.den},
        {"g_w", cfg.g_w, 162, defaults.g_w},
        {"g_h", cfg.g_h, 92, defaults.g_h},
        // Left at the libvpx defaults: one pass, no frame dropping, usage 0.
        {"g_pass", cfg.g_pass, VPX_RC_ONE_PASS, defaults.g_pass},
        {"rc_dropframe_thresh", cfg.rc_dropframe_thresh, 0, defaults.rc_dropframe_thresh},
        {"g_usage", cfg.g_usage, 0, defaults.g_usage},
    };
    int overridden = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(row.created, row.expected) << row.member;
        // Counts the rows where the expected value differs from the library's own, that is, where
        // a setting left undone would be noticed.
        overridden += row.expected != row.libvpxDefault;
    }
    // The table is only worth something where the defaults differ.
    EXPECT_GE(overridden, 10);
    kiln_encoder_destroy(encoder);
}

TEST(KilnEncoder, TheThreadCountGivenIsTheOneLibvpxIsAskedFor)
{
    // Encoders run side by side are given a share of the processors; none
    // named keeps the compressor's own count.
    const struct {
        // 0 stands for no count given and must come out as 4; any other number is passed on as it
        // is.
        unsigned given;
        unsigned expected;
    } cases[] = {{0, 4}, {1, 1}, {2, 2}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string path = testFile("threads.kvc");
        kiln_encoder_config config = makeConfig(64, 48);
        int error = 0;
        kiln_encoder* encoder =
            kiln_encoder_create_stream_threads(std::fopen(path.c_str(), "wb"), &config, c.given, &error);
        ASSERT_NE(encoder, nullptr) << error;
        EXPECT_EQ(encoder->config.g_threads, c.expected);
        kiln_encoder_destroy(encoder);
    }
}

TEST(KilnEncoder, TheDeadlineReachesTheCodec)
{
    // libvpx codes the same pictures differently in its realtime, good and
    // best quality modes, and identically when asked the same twice.
    auto encode = [](unsigned deadline, const std::string& name) {
        const std::string path = testFile(name);
        int error = 0;
        const kiln_encoder_config config = makeConfig(96, 64, deadline);
        kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
        EXPECT_NE(encoder, nullptr);
        // The empty vector is spelled out because both returns of the lambda must have the same
        // type.
        if (encoder == nullptr)
            return std::vector<uint8_t>();
        EXPECT_EQ(encoder->deadline, deadline);
        const kiln_video_track_header track = makeVideoTrack(96, 64);
        kiln_encoder_add_video_track(encoder, &track);
        for (int frame = 0; frame < 6; ++frame) {
            paintFrame(encoder, frame * 3);
            EXPECT_EQ(kiln_encoder_video_encode_frame(encoder, 0, frame), 0);
        }
        EXPECT_EQ(kiln_encoder_finish(encoder), 0);
        kiln_encoder_destroy(encoder);
        return readBytes(path);
    };
    const std::vector<uint8_t> best = encode(KILN_DEADLINE_BEST, "best.kvc");
    const std::vector<uint8_t> good = encode(KILN_DEADLINE_GOOD, "good.kvc");
    const std::vector<uint8_t> realtime = encode(KILN_DEADLINE_REALTIME, "realtime.kvc");
    // Encoding twice at one deadline comes first: since the bytes repeat, the differences below
    // are due to the deadline and not to chance between runs. The realtime stream isn't repeated,
    // because its bytes may vary.
    EXPECT_EQ(encode(KILN_DEADLINE_BEST, "best-again.kvc"), best);
    EXPECT_NE(best, good);
    EXPECT_NE(best, realtime);
    EXPECT_NE(good, realtime);
}

TEST(KilnEncoder, TrackFailuresReportTheirOwnCodeAndLine)
{
    // A full device takes the header into the stream's buffer; the first
    // write that reaches the device fails, and the stream stays failed.
    const std::string device = makeFullDevice(testDirectory("device"));
    if (device.empty())
        GTEST_SKIP() << "only root may make the device";
    DebugLines debug;
    int error = 0;
    const kiln_encoder_config config = makeConfig(32, 32);
    kiln_encoder* encoder = kiln_encoder_create(device.c_str(), &config, &error);
    ASSERT_NE(encoder, nullptr);
    // Larger than the stream's buffer, so the data can't wait there as the small track header can.
    std::vector<uint8_t> data(64 * 1024, 7);
    kiln_audio_track_header audio{};
    audio.data_size = static_cast<uint32_t>(data.size());
    const kiln_video_track_header video = makeVideoTrack(32, 32);
    const kiln_caption_track_header caption{};

    struct Case {
        std::function<int()> call;
        int code;
        const char* line;
    };
    // The order matters. In the first call the track header still fits into the buffer and the
    // data reaches the device, which gives the data code. The same call again finds the stream
    // failed and stops at the header, and so do the caption and video calls.
    const Case cases[] = {
        {[&] { return kiln_encoder_add_audio_track(encoder, &audio, data.data()); }, KILN_ERR_AUDIO_DATA,
         "Kiln error: kiln_encoder_add_audio_track() : Couldn't write encrypted track data.\n"},
        {[&] { return kiln_encoder_add_audio_track(encoder, &audio, data.data()); }, KILN_ERR_AUDIO_HEADER,
         "Kiln error: kiln_encoder_add_audio_track() : Couldn't write track header.\n"},
        {[&] { return kiln_encoder_add_caption_track(encoder, &caption); }, KILN_ERR_CAPTION_HEADER,
         "Kiln error: kiln_encoder_add_caption_track() : Couldn't write track header.\n"},
        {[&] { return kiln_encoder_add_video_track(encoder, &video); }, KILN_ERR_VIDEO_HEADER,
         "Kiln error: kiln_encoder_add_video_track() : Couldn't write track header.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        debug.lines.clear();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(debug.lines, std::vector<std::string>{c.line});
    }
    // A track is counted only once it has been written, so four failed calls leave the counts at
    // zero.
    EXPECT_EQ(+encoder->header.audio_track_count, 0u);
    EXPECT_EQ(+encoder->header.caption_track_count, 0u);
    EXPECT_EQ(+encoder->header.video_track_count, 0u);
    kiln_encoder_destroy(encoder);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(KilnEncoder, AudioCopyThatCannotBeAllocatedIsReported)
{
    // The child's address space is capped a little above what it uses, so
    // the scrambling copy of a large track can't be had. (The sanitizer
    // builds reserve their shadow memory up front and can't run capped.)
    const std::string path = testFile("noalloc.kvc");
    // The cap is set as the hard limit too, which an ordinary process can't raise again, so only a
    // child may take it on.
    const std::string report = inChild([&] {
        DebugLines debug;
        int error = 0;
        const kiln_encoder_config config = makeConfig(32, 32);
        kiln_encoder* encoder = kiln_encoder_create(path.c_str(), &config, &error);
        if (encoder == nullptr)
            return std::string("create failed");
        long pages = 0;
        // The first number in statm is the size of the address space in pages. It is read after
        // the handle exists, so the codec's own memory is already counted.
        std::ifstream("/proc/self/statm") >> pages;
        // Leaves 64 MiB of room for small allocations. With 10000 pages of 4096 bytes the cap is
        // 108,068,864 bytes, far too little for a copy of 1 GiB.
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
        // The track claims 1 GiB; only its header is ever read from `data`.
        const uint8_t data[16] = {};
        kiln_audio_track_header audio{};
        audio.data_size = 1u << 30;
        const int result = kiln_encoder_add_audio_track(encoder, &audio, data);
        // Taken before destroy. The 0 expected after the code in the report shows that the failed
        // track was not counted.
        const uint32_t count = encoder->header.audio_track_count;
        kiln_encoder_destroy(encoder);
        std::string text = std::to_string(result) + " " + std::to_string(count) + "\n";
        for (const std::string& line : debug.lines)
            text += line;
        return text;
    });
    EXPECT_EQ(report, std::to_string(KILN_ERR_AUDIO_ALLOCATE) +
                          " 0\nKiln error: kiln_encoder_add_audio_track() : Couldn't allocate memory for track data "
                          "copy.\n");
}
#endif

} // namespace
