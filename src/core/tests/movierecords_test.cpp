/*
 * Checks the conversions between stored codes and displayed names, and the records a newly added
 * movie starts with. Names and codes are tested in both directions against tables written out
 * here, then with values outside them, which must fall back to a default instead of failing. The
 * job tests build a record with newBatchJob and look at it before or after fillEncodeOptions.
 */
#include "core/movierecords.h"

#include <gtest/gtest.h>

namespace {

TEST(MovieRecords, QualityNamesRoundTripAndUnknownsAreBalanced)
{
    struct Case {
        int32_t code;
        const char* name;
    };
    for (const Case& c : {Case{0, "Fast"}, Case{1, "Balanced"}, Case{2, "Best"}}) {
        EXPECT_EQ(qualityToName(c.code), c.name);
        EXPECT_EQ(qualityFromName(c.name), c.code);
    }
    // Values just below and just above the table, and one far off, all take the middle quality.
    for (int32_t code : {-1, 3, 100})
        EXPECT_EQ(qualityToName(code), "Balanced") << code;
    // Names match exactly: a different case or a trailing space already makes one unknown, and it
    // reads as 1, Balanced.
    for (const char* name : {"fast", "Fast ", "", "Slow"})
        EXPECT_EQ(qualityFromName(name), 1) << name;
}

TEST(MovieRecords, RescaleAlgorithmNamesRoundTripAndUnknownsAreFastBilinear)
{
    struct Case {
        int32_t code;
        const char* name;
    };
    // The codes are single bits, from 1 to 1 << 10 = 1024, eleven in all.
    const Case table[] = {{1, "Fast Bilinear"}, {2, "Bilinear"},  {4, "Bicubic"},   {8, "X"},
                          {16, "Point"},        {32, "Area"},     {64, "Bicublin"}, {128, "Gauss"},
                          {256, "Sinc"},        {512, "Lanczos"}, {1024, "Spline"}};
    for (const Case& c : table) {
        EXPECT_EQ(rescaleAlgToName(c.code), c.name);
        EXPECT_EQ(rescaleAlgFromName(c.name), c.code);
    }
    // With every row found above, an equal count shows up a code that was added to the program but
    // not to this table.
    EXPECT_EQ(rescaleAlgCodes().size(), std::size(table));
    // No bit, two bits at once, the first bit past the table, and a negative value.
    for (int32_t code : {0, 3, 2048, -1})
        EXPECT_EQ(rescaleAlgToName(code), "Fast Bilinear") << code;
    for (const char* name : {"lanczos", "", "Nearest"})
        EXPECT_EQ(rescaleAlgFromName(name), 1) << name;
}

TEST(MovieRecords, DefaultOutputPathReplacesOrAddsTheExtension)
{
    struct Case {
        const char* input;
        const char* output;
    };
    // Only a dot in the last path component starts an extension, and only the last such dot
    // counts: "my.holiday.mp4" keeps "my.holiday", and the dot of "/films.d/" is left alone.
    for (const Case& c :
         {Case{"/films/clip.avi", "/films/clip.kvc"}, Case{"/films/clip", "/films/clip.kvc"},
          Case{"/films/my.holiday.mp4", "/films/my.holiday.kvc"}, Case{"/films.d/clip", "/films.d/clip.kvc"},
          Case{"/films/\u00e9t\u00e9 \u65e5\u672c.mkv", "/films/\u00e9t\u00e9 \u65e5\u672c.kvc"}})
        EXPECT_EQ(defaultOutputPath(wxString::FromUTF8(c.input)), wxString::FromUTF8(c.output)) << c.input;
}

TEST(MovieRecords, FillEncodeOptionsSetsTheDefaultsOfAnAddedMovie)
{
    std::unique_ptr<batchJob> job(newBatchJob());
    job->info->path = "/films/clip.avi";
    // The track's size has to be there before fillEncodeOptions runs, which copies it into the
    // rescale size.
    job->info->videoTracks.push_back(videoTrackInfo{854, 480, 30000, 1001, "Video Track 1", "h264"});
    // Whatever the options held before is replaced.
    job->options->bitrate = 1;
    job->options->rescale = true;
    job->options->path = "/elsewhere.kvc";

    fillEncodeOptions(job.get());

    const encodeOptions& o = *job->options;
    EXPECT_EQ(o.path, "/films/clip.kvc");
    EXPECT_EQ(o.channels, 2);
    EXPECT_EQ(o.sampleRate, 48000);
    EXPECT_FLOAT_EQ(o.audioQuality, 0.5f);
    EXPECT_EQ(o.bitrate, 5000);
    EXPECT_EQ(o.quality, 1);
    EXPECT_FALSE(o.rescale);
    EXPECT_EQ(o.rescaleAlg, 1);
    // The size is filled in although rescaling is off, so switching it on starts from the movie's
    // own 854 by 480.
    EXPECT_EQ(o.rescaleWidth, 854);
    EXPECT_EQ(o.rescaleHeight, 480);
}

TEST(MovieRecords, NewJobHasEmptyRecords)
{
    std::unique_ptr<batchJob> job(newBatchJob());
    // Asserted, not just expected, because the lines below dereference both records.
    ASSERT_TRUE(job->info);
    ASSERT_TRUE(job->options);
    EXPECT_TRUE(job->info->audioTracks.empty());
    EXPECT_TRUE(job->info->videoTracks.empty());
    EXPECT_EQ(job->info->size, 0u);
    EXPECT_TRUE(job->info->path.empty());
}

} // namespace
