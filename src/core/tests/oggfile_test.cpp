#include "core/oggfile.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <wx/debug.h>
#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "childprocess.h"
#include "expectedasserts.h"
#include "files.h"
#include "scratchdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double PI = 3.14159265358979323846;

// Interleaved 16-bit PCM as little-endian bytes: a sine of `frequency` Hz on
// the left (or only) channel and one of 1.5 times that on the right, so that
// swapped or mixed channels show.
Bytes sinePcm(int channels, int rate, int frames, double frequency, double amplitude = 0.5)
{
    Bytes out;
    out.reserve(static_cast<size_t>(frames) * channels * 2);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double f = frequency * (c == 0 ? 1.0 : 1.5);
            const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * PI * f * i / rate)));
            const auto u = static_cast<uint16_t>(v);
            out.push_back(static_cast<uint8_t>(u & 0xff));
            out.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    return out;
}

// Creates an OggFile, feeds `pcm` in calls whose sizes cycle through
// `callSizes` (one call for all of it when empty), ends it and returns the
// stream.
Bytes encodeStream(const Bytes& pcm, int channels, int rate, const std::vector<size_t>& callSizes = {},
                   float quality = 0.5f)
{
    OggFile ogg;
    EXPECT_EQ(ogg.create(quality, channels, rate), 0);
    if (callSizes.empty()) {
        ogg.encode(pcm.data(), pcm.size(), false);
    } else {
        size_t offset = 0;
        for (size_t i = 0; offset < pcm.size(); ++i) {
            const size_t n = std::min(callSizes[i % callSizes.size()], pcm.size() - offset);
            ogg.encode(pcm.data() + offset, n, false);
            offset += n;
        }
    }
    ogg.encode(nullptr, 0, true);
    return Bytes(ogg.getBufferStart(), ogg.getBufferStart() + ogg.getBufferLength());
}

struct PageInfo {
    int serial;
    bool bos;
    bool eos;
    bool continued;
    int64_t granule;
    int packetsEnded;
};

struct ParsedStream {
    std::vector<PageInfo> pages;
    std::vector<Bytes> packets;
    size_t bytesUsed = 0; // bytes that belonged to whole pages
};

// Splits an Ogg byte stream into its pages and the packets of its (single)
// logical stream, with libogg.
ParsedStream parseOgg(const Bytes& data)
{
    ParsedStream result;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(data.size()));
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    ogg_sync_wrote(&sync, static_cast<long>(data.size()));

    ogg_stream_state stream;
    bool streamStarted = false;
    ogg_page page;
    for (;;) {
        const int r = ogg_sync_pageout(&sync, &page);
        if (r == 0)
            break;
        if (r < 0) {
            ADD_FAILURE() << "bytes skipped between pages";
            continue;
        }
        result.bytesUsed += static_cast<size_t>(page.header_len + page.body_len);
        PageInfo info{ogg_page_serialno(&page),       ogg_page_bos(&page) != 0,   ogg_page_eos(&page) != 0,
                      ogg_page_continued(&page) != 0, ogg_page_granulepos(&page), ogg_page_packets(&page)};
        result.pages.push_back(info);
        if (!streamStarted) {
            ogg_stream_init(&stream, info.serial);
            streamStarted = true;
        }
        EXPECT_EQ(ogg_stream_pagein(&stream, &page), 0) << "page " << result.pages.size() - 1;
        ogg_packet packet;
        int p;
        while ((p = ogg_stream_packetout(&stream, &packet)) != 0) {
            if (p < 0) {
                ADD_FAILURE() << "hole in the packet sequence";
                continue;
            }
            result.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        }
    }
    if (streamStarted)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return result;
}

// Runs the three header packets through the Vorbis decoder's header parser.
void expectVorbisHeaders(const ParsedStream& parsed, int channels, int rate)
{
    ASSERT_GE(parsed.packets.size(), 3u);
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    for (int i = 0; i < 3; ++i) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(parsed.packets[i].data());
        packet.bytes = static_cast<long>(parsed.packets[i].size());
        packet.b_o_s = i == 0;
        EXPECT_EQ(vorbis_synthesis_headerin(&vi, &vc, &packet), 0) << "header packet " << i;
    }
    EXPECT_EQ(vi.channels, channels);
    EXPECT_EQ(vi.rate, rate);
    EXPECT_EQ(vc.comments, 0);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}

// Decodes an Ogg Vorbis stream with the ffmpeg command-line tool into
// interleaved 16-bit samples. Returns false when ffmpeg fails.
bool decodeWithFfmpeg(const Bytes& stream, std::vector<int16_t>& samples, std::string& errors)
{
    ScratchDir dir;
    const std::string input = dir.file("audio.ogg");
    const std::string output = dir.file("audio.raw");
    writeBytes(input, stream);
    const CommandResult ffmpeg = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(input) +
                                            " -f s16le -acodec pcm_s16le -y " + shellQuote(output));
    errors = ffmpeg.err;
    if (ffmpeg.exitCode != 0)
        return false;
    const Bytes raw = readBytes(output);
    samples.resize(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
    return true;
}

struct ChannelMeasure {
    double frequency;
    double rms;
};

// Frequency by counting upward zero crossings, and the RMS level, of one
// channel, skipping a tenth of the signal at either end.
ChannelMeasure measureChannel(const std::vector<int16_t>& samples, int channels, int channel, int rate)
{
    const size_t frames = samples.size() / channels;
    const size_t begin = frames / 10;
    const size_t end = frames - frames / 10;
    size_t firstCrossing = 0;
    size_t lastCrossing = 0;
    int crossings = 0;
    double energy = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const double v = samples[i * channels + channel] / 32768.0;
        energy += v * v;
        if (i > begin && samples[(i - 1) * channels + channel] < 0 && samples[i * channels + channel] >= 0) {
            if (crossings == 0)
                firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    ChannelMeasure m{0.0, std::sqrt(energy / static_cast<double>(end - begin))};
    if (crossings > 1)
        m.frequency = (crossings - 1) * static_cast<double>(rate) / static_cast<double>(lastCrossing - firstCrossing);
    return m;
}

TEST(OggFile, StreamWithoutAudioIsValidOggVorbis)
{
    const Bytes stream = encodeStream({}, 2, 44100);
    const ParsedStream parsed = parseOgg(stream);

    EXPECT_EQ(parsed.bytesUsed, stream.size());
    ASSERT_GE(parsed.pages.size(), 3u);
    const int serial = parsed.pages[0].serial;
    for (size_t i = 0; i < parsed.pages.size(); ++i) {
        EXPECT_EQ(parsed.pages[i].serial, serial) << "page " << i;
        EXPECT_EQ(parsed.pages[i].bos, i == 0) << "page " << i;
        EXPECT_EQ(parsed.pages[i].eos, i + 1 == parsed.pages.size()) << "page " << i;
    }
    // The identification header alone on the first page.
    EXPECT_EQ(parsed.pages[0].packetsEnded, 1);
    expectVorbisHeaders(parsed, 2, 44100);

    std::vector<int16_t> samples;
    std::string errors;
    ASSERT_TRUE(decodeWithFfmpeg(stream, samples, errors)) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(samples.empty()) << samples.size();
}

TEST(OggFile, HeaderPagesComeBeforeTheAudio)
{
    const Bytes stream = encodeStream(sinePcm(1, 44100, 44100, 440.0), 1, 44100);
    const ParsedStream parsed = parseOgg(stream);
    ASSERT_GE(parsed.pages.size(), 3u);

    // Header pages carry granule position 0 and end with the codebooks
    // packet; the first audio page starts a fresh packet.
    int headerPackets = 0;
    size_t page = 0;
    while (page < parsed.pages.size() && headerPackets < 3) {
        EXPECT_EQ(parsed.pages[page].granule, 0) << "page " << page;
        headerPackets += parsed.pages[page].packetsEnded;
        ++page;
    }
    EXPECT_EQ(headerPackets, 3);
    ASSERT_LT(page, parsed.pages.size());
    EXPECT_FALSE(parsed.pages[page].continued);
    EXPECT_GT(parsed.pages[page].granule, 0);
    EXPECT_TRUE(parsed.pages.back().eos);
    EXPECT_EQ(parsed.pages.back().granule, 44100);
}

TEST(OggFile, SplittingTheInputDoesNotChangeThePackets)
{
    // libvorbis extrapolates backwards from the start of the stream once,
    // from whatever PCM it holds when it first has more than one and a half
    // long blocks, so the split of the first few kilobytes can change the
    // first packets. Past a lead-in of whole 4096-byte chunks both streams
    // are in the same state, and from there on the split must not matter.
    struct Case {
        int channels;
        size_t leadIn;                 // bytes of the first call
        std::vector<size_t> callSizes; // bytes per later call, cycled
    };
    // Whole sample frames in every call: one and three frames, and sizes
    // either side of the 4096-byte scratch buffer.
    const Case cases[] = {
        {1, 0, {4096, 8192, 12288}}, {1, 16384, {2}}, {1, 16384, {6, 4094, 4098, 2, 8190, 12290}},
        {2, 0, {8192, 4096}},        {2, 16384, {4}}, {2, 16384, {12, 4092, 4100, 4, 16388}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channel(s), lead-in " << c.leadIn << ", first call "
                                        << c.callSizes[0]);
        const Bytes pcm = sinePcm(c.channels, 44100, 40000, 440.0);
        const ParsedStream whole = parseOgg(encodeStream(pcm, c.channels, 44100));

        OggFile ogg;
        ASSERT_EQ(ogg.create(0.5f, c.channels, 44100), 0);
        ogg.encode(pcm.data(), c.leadIn, false);
        size_t offset = c.leadIn;
        for (size_t i = 0; offset < pcm.size(); ++i) {
            const size_t n = std::min(c.callSizes[i % c.callSizes.size()], pcm.size() - offset);
            ogg.encode(pcm.data() + offset, n, false);
            offset += n;
        }
        ogg.encode(nullptr, 0, true);
        const ParsedStream split = parseOgg(Bytes(ogg.getBufferStart(), ogg.getBufferStart() + ogg.getBufferLength()));

        ASSERT_GT(whole.packets.size(), 3u);
        ASSERT_EQ(split.packets.size(), whole.packets.size());
        for (size_t i = 0; i < whole.packets.size(); ++i)
            EXPECT_EQ(split.packets[i], whole.packets[i]) << "packet " << i;
    }
}

TEST(OggFile, PartialSampleFramesAreDropped)
{
    // Each call holds `frames` whole sample frames followed by `extra`
    // stray bytes, or is a lone short call; the stray bytes must neither
    // shift the following samples nor end the stream.
    struct Case {
        int channels;
        int frames; // whole frames per call
        int extra;  // stray bytes after them
    };
    const Case cases[] = {
        {1, 0, 1}, {1, 2, 1}, {1, 2048, 1}, // 2048 mono frames fill the scratch buffer
        {2, 0, 1}, {2, 0, 3}, {2, 3, 2},    {2, 3, 3}, {2, 1024, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channel(s), " << c.frames << " frames + " << c.extra
                                        << " bytes");
        const size_t frameBytes = static_cast<size_t>(c.channels) * 2;
        const Bytes pcm = sinePcm(c.channels, 22050, 6000, 300.0);

        OggFile clean;
        OggFile padded;
        ASSERT_EQ(clean.create(0.3f, c.channels, 22050), 0);
        ASSERT_EQ(padded.create(0.3f, c.channels, 22050), 0);
        const size_t step = c.frames > 0 ? c.frames * frameBytes : 8 * frameBytes;
        for (size_t offset = 0; offset < pcm.size(); offset += step) {
            const size_t n = std::min(step, pcm.size() - offset);
            clean.encode(pcm.data() + offset, n, false);
            Bytes call(pcm.begin() + offset, pcm.begin() + offset + (c.frames > 0 ? n : 0));
            call.insert(call.end(), static_cast<size_t>(c.extra), uint8_t{0x7f});
            padded.encode(call.data(), call.size(), false);
            if (c.frames == 0) // a lone short call between whole ones
                padded.encode(pcm.data() + offset, n, false);
        }
        clean.encode(nullptr, 0, true);
        padded.encode(nullptr, 0, true);

        const ParsedStream expected =
            parseOgg(Bytes(clean.getBufferStart(), clean.getBufferStart() + clean.getBufferLength()));
        const ParsedStream actual =
            parseOgg(Bytes(padded.getBufferStart(), padded.getBufferStart() + padded.getBufferLength()));
        ASSERT_GT(expected.packets.size(), 3u);
        EXPECT_EQ(actual.packets, expected.packets);
        ASSERT_FALSE(actual.pages.empty());
        EXPECT_EQ(actual.pages.back().granule, 6000);
    }
}

TEST(OggFile, EndingTheStreamTwiceWritesNothingMore)
{
    const Bytes pcm = sinePcm(2, 48000, 10000, 1000.0);
    OggFile ogg;
    ASSERT_EQ(ogg.create(0.5f, 2, 48000), 0);
    ogg.encode(pcm.data(), pcm.size(), true);
    const Bytes ended(ogg.getBufferStart(), ogg.getBufferStart() + ogg.getBufferLength());
    const ParsedStream parsed = parseOgg(ended);
    ASSERT_FALSE(parsed.pages.empty());
    EXPECT_TRUE(parsed.pages.back().eos);
    EXPECT_EQ(parsed.pages.back().granule, 10000);

    ogg.encode(nullptr, 0, true);
    ogg.encode(pcm.data(), pcm.size(), false);
    ogg.encode(pcm.data(), pcm.size(), true);
    EXPECT_EQ(Bytes(ogg.getBufferStart(), ogg.getBufferStart() + ogg.getBufferLength()), ended);

    // Closing keeps the bytes.
    ogg.close();
    EXPECT_EQ(Bytes(ogg.getBufferStart(), ogg.getBufferStart() + ogg.getBufferLength()), ended);
}

TEST(OggFile, SerialNumberComesFromTheTimeSeededGenerator)
{
    // Retry when the clock ticks over between the creations.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        OggFile first;
        OggFile second;
        ASSERT_EQ(first.create(0.5f, 1, 44100), 0);
        std::rand(); // other users of the generator in between do not matter
        ASSERT_EQ(second.create(0.5f, 2, 48000), 0);
        const std::time_t after = std::time(nullptr);
        if (before != after)
            continue;

        std::srand(static_cast<unsigned>(before));
        const int expected = std::rand();
        first.encode(nullptr, 0, true);
        second.encode(nullptr, 0, true);
        for (const OggFile* ogg : {&first, &second}) {
            const ParsedStream parsed =
                parseOgg(Bytes(ogg->getBufferStart(), ogg->getBufferStart() + ogg->getBufferLength()));
            ASSERT_FALSE(parsed.pages.empty());
            for (const PageInfo& page : parsed.pages)
                EXPECT_EQ(page.serial, expected);
        }
        return;
    }
    FAIL() << "the clock ticked over during every attempt";
}

TEST(OggFile, DecodesBackToTheSineWave)
{
    struct Case {
        int channels;
        int rate;
    };
    const Case cases[] = {{1, 22050}, {1, 44100}, {1, 48000}, {2, 22050}, {2, 44100}, {2, 48000}};
    const double frequency = 440.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channel(s) at " << c.rate << " Hz");
        const int frames = c.rate * 3 / 2; // 1.5 seconds
        // Irregular call sizes, as an importer delivers them.
        const Bytes stream = encodeStream(sinePcm(c.channels, c.rate, frames, frequency), c.channels, c.rate,
                                          {static_cast<size_t>(c.channels) * 2 * 1001, 6000 * 2u});
        const ParsedStream parsed = parseOgg(stream);
        expectVorbisHeaders(parsed, c.channels, c.rate);
        // The stream's length is the granule position of its last page.
        ASSERT_FALSE(parsed.pages.empty());
        EXPECT_EQ(parsed.pages.back().granule, frames);

        std::vector<int16_t> samples;
        std::string errors;
        ASSERT_TRUE(decodeWithFfmpeg(stream, samples, errors)) << errors;
        EXPECT_EQ(errors, "");
        // ffmpeg trims the last packet only roughly (it has been seen to
        // return a few hundred frames more or less than the granule
        // position says), so its count is held to within one long block.
        ASSERT_EQ(samples.size() % c.channels, 0u);
        const auto decodedFrames = static_cast<long>(samples.size() / c.channels);
        EXPECT_NEAR(decodedFrames, frames, 2048);

        const double rms = 0.5 / std::sqrt(2.0);
        for (int channel = 0; channel < c.channels; ++channel) {
            const double expectedFrequency = frequency * (channel == 0 ? 1.0 : 1.5);
            const ChannelMeasure m = measureChannel(samples, c.channels, channel, c.rate);
            EXPECT_NEAR(m.frequency, expectedFrequency, expectedFrequency * 0.01) << "channel " << channel;
            EXPECT_NEAR(m.rms, rms, rms * 0.1) << "channel " << channel;
        }
    }
}

TEST(OggFile, CreateRefusesWhatLibvorbisRefuses)
{
    struct Case {
        float quality;
        int channels;
        int rate;
    };
    const Case refused[] = {
        {0.5f, 1, 0}, {0.5f, 2, -44100}, {0.5f, 1, 1000000}, {-0.2f, 2, 44100}, {-1.0f, 1, 48000},
    };
    // libvorbis clamps a quality above 1 and has modes down to 1000 Hz.
    const Case accepted[] = {{-0.1f, 1, 22050}, {1.0f, 2, 48000}, {5.0f, 2, 44100}, {0.5f, 2, 1000}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.quality << " " << c.channels << " " << c.rate);
        vorbis_info vi;
        vorbis_info_init(&vi);
        EXPECT_NE(vorbis_encode_init_vbr(&vi, c.channels, c.rate, c.quality), 0) << "libvorbis takes it";
        vorbis_info_clear(&vi);

        OggFile ogg;
        EXPECT_EQ(ogg.create(c.quality, c.channels, c.rate), -1);
        EXPECT_EQ(ogg.getBufferLength(), 0u);
        // Destroyed without close: the destructor releases what was made.
    }
    for (const Case& c : accepted) {
        SCOPED_TRACE(testing::Message() << c.quality << " " << c.channels << " " << c.rate);
        OggFile ogg;
        EXPECT_EQ(ogg.create(c.quality, c.channels, c.rate), 0);
        EXPECT_GT(ogg.getBufferLength(), 0u);
    }
}

TEST(OggFile, ChannelCountOtherThanOneOrTwoIsAnAssertion)
{
    for (int channels : {0, 3, 6}) {
        ExpectedAsserts catcher;
        OggFile ogg;
        EXPECT_EQ(ogg.create(0.5f, channels, 44100), -1) << channels;
        ASSERT_EQ(catcher.messages.size(), 1u) << channels;
        EXPECT_EQ(catcher.messages[0], "channels == 1 || channels == 2");
        // Nothing was set up, so input is refused as well.
        const Bytes pcm = sinePcm(1, 44100, 100, 440.0);
        ogg.encode(pcm.data(), pcm.size(), true);
        EXPECT_EQ(ogg.getBufferLength(), 0u);
    }
}

TEST(OggFile, EncodeAfterCloseIsIgnored)
{
    ExpectedAsserts catcher;
    OggFile ogg;
    ASSERT_EQ(ogg.create(0.5f, 1, 44100), 0);
    const size_t headers = ogg.getBufferLength();
    ogg.close();
    const Bytes pcm = sinePcm(1, 44100, 5000, 440.0);
    ogg.encode(pcm.data(), pcm.size(), true);
    EXPECT_EQ(ogg.getBufferLength(), headers);
    EXPECT_FALSE(catcher.messages.empty());
    ogg.close(); // a second close is harmless
}

} // namespace
