/*
 * Exercises the command-line parser and the rules that divide a batch between workers, by calling
 * the functions directly, without starting the program. Parser tests pass an argument vector, a
 * KilnencOptions and an error string: a true result is followed by a look at the fields or at what
 * applyTo writes into encodeOptions, a false one by a look at the error text. The shard tests
 * follow the path of a movie: its path becomes a key, the key a hash, the hash a shard number, and
 * keepShard trims a job list accordingly. Most loops are table driven, so a new rule usually means
 * a new row.
 */
#include "kilnencoptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

TEST(KilnencOptions, ValuesAreParsedAndApplied)
{
    KilnencOptions options;
    std::string error;
    // Mixes both spellings, "--name value" and "--name=value". "-0.1" starts with a dash yet must
    // be taken as the value of --audio-quality, not as an option. After the bare "--" words are
    // inputs even when they look like options, so "--odd name.mp4" is a file.
    ASSERT_TRUE(parseKilnencOptions({"--channels", "1", "--sample-rate=22050", "--audio-quality", "-0.1", "--bitrate",
                                     "1000", "--quality", "best", "--rescale", "640x360", "--rescale-algorithm",
                                     "lanczos", "--importer", "quicktime", "a.mp4", "--", "--odd name.mp4"},
                                    options, error))
        << error;
    EXPECT_EQ(options.inputs, (std::vector<wxString>{"a.mp4", "--odd name.mp4"}));
    EXPECT_EQ(options.importer, 2);

    encodeOptions encode;
    // Parsing only fills KilnencOptions; the encoder's settings change here. Names have become
    // numbers by now: "best" is 2 and "lanczos" is 512, while "640x360" is split into two sides
    // and also turns rescaling on.
    options.applyTo(encode);
    EXPECT_EQ(encode.channels, 1);
    EXPECT_EQ(encode.sampleRate, 22050);
    EXPECT_FLOAT_EQ(encode.audioQuality, -0.1f);
    EXPECT_EQ(encode.bitrate, 1000);
    EXPECT_EQ(encode.quality, 2);
    EXPECT_TRUE(encode.rescale);
    EXPECT_EQ(encode.rescaleWidth, 640);
    EXPECT_EQ(encode.rescaleHeight, 360);
    EXPECT_EQ(encode.rescaleAlg, 512);
}

TEST(KilnencOptions, UnsetOptionsKeepTheDefaults)
{
    KilnencOptions options;
    std::string error;
    ASSERT_TRUE(parseKilnencOptions({"movie.mp4"}, options, error));
    encodeOptions encode;
    // Set beforehand to prove that applyTo leaves an option nobody gave alone. Comparing with the
    // defaults, as for channels and bitrate below, could not tell an untouched field from one
    // reset to its default.
    encode.rescaleWidth = 320;
    options.applyTo(encode);
    const encodeOptions defaults;
    EXPECT_EQ(encode.channels, defaults.channels);
    EXPECT_EQ(encode.bitrate, defaults.bitrate);
    EXPECT_FALSE(encode.rescale);
    EXPECT_EQ(encode.rescaleWidth, 320);
    EXPECT_EQ(options.importer, 1);
}

TEST(KilnencOptions, AlgorithmNamesAreMatchedLoosely)
{
    struct Case {
        const char* name;
        int32_t code;
    };
    // Case is ignored and a space counts as a hyphen, so "fast-bilinear" and "Fast Bilinear" both
    // give 1.
    for (const Case c : {Case{"fast-bilinear", 1}, Case{"Fast Bilinear", 1}, Case{"BICUBLIN", 64}, Case{"x", 8},
                         Case{"spline", 1024}}) {
        KilnencOptions options;
        std::string error;
        ASSERT_TRUE(parseKilnencOptions({"--rescale-algorithm", c.name, "m.mp4"}, options, error)) << c.name;
        EXPECT_EQ(options.rescaleAlg, c.code) << c.name;
    }
}

TEST(KilnencOptions, OutOfRangeAndUnknownValuesAreRefused)
{
    // Each row breaks one rule. "nan" is neither below nor above a bound, so a plain range
    // comparison would miss it; "0.5x" has text after the number; "5000.5" is not whole; the
    // twenty-digit bit rate does not fit in 64 bits. A lone "--bitrate" lacks its value, the empty
    // row has no input, and --no-encode without --save-batch is refused even with a movie.
    const std::vector<std::vector<std::string>> cases = {
        {"--channels", "3", "m.mp4"},
        {"--channels", "two", "m.mp4"},
        {"--sample-rate", "32000", "m.mp4"},
        {"--audio-quality", "1.1", "m.mp4"},
        {"--audio-quality", "-0.2", "m.mp4"},
        {"--audio-quality", "nan", "m.mp4"},
        {"--audio-quality", "0.5x", "m.mp4"},
        {"--bitrate", "999", "m.mp4"},
        {"--bitrate", "10001", "m.mp4"},
        {"--bitrate", "5000.5", "m.mp4"},
        {"--bitrate", "99999999999999999999", "m.mp4"},
        {"--quality", "ultra", "m.mp4"},
        {"--rescale", "640", "m.mp4"},
        {"--rescale", "127x360", "m.mp4"},
        {"--rescale", "640x4097", "m.mp4"},
        {"--rescale-algorithm", "nearest", "m.mp4"},
        {"--importer", "vlc", "m.mp4"},
        {"--frobnicate", "m.mp4"},
        {"--bitrate"},
        {},
        {"--no-encode", "m.mp4"},
        {"--save-batch=", "m.mp4"},
        {"--jobs", "0", "m.mp4"},
        {"--jobs", "257", "m.mp4"},
        {"--jobs", "two", "m.mp4"},
        {"--jobs", "-1", "m.mp4"},
    };
    for (const auto& arguments : cases) {
        KilnencOptions options;
        std::string error;
        std::string joined;
        // Rebuilds the command line for the failure message, as the rows have no names of their
        // own.
        for (const std::string& a : arguments)
            joined += a + " ";
        EXPECT_FALSE(parseKilnencOptions(arguments, options, error)) << joined;
        // A refusal must also say something: returning false with an empty error would leave the
        // user without a reason.
        EXPECT_FALSE(error.empty()) << joined;
    }
}

TEST(KilnencOptions, EachRangedOptionTakesItsEndsAndRefusesOneStepBeyond)
{
    // Every option with a range, its ends as --help documents them, and one
    // step past each end. An accepted value must be the one given.
    struct Case {
        const char* option;
        const char* documented; // the range as --help words it
        const char* lowest;
        double lowestValue;
        const char* highest;
        double highestValue;
        // The nearest value that must be refused, such as 22049 under 22050, or -0.1001 under -0.1
        // where fractions are allowed.
        const char* belowLowest;
        const char* aboveHighest;
        // Reads the option's field back as a double, so that whole and fractional options share
        // one table. Empty means that the parser left the field unset.
        std::function<std::optional<double>(const KilnencOptions&)> parsed;
    };
    // Makes a reader for an optional field from a pointer to member. The parameter is auto because
    // the fields' types differ, and the inner lambda captures the pointer by value, since it is
    // called long after this one has returned.
    const auto field = [](auto KilnencOptions::*member) {
        return [member](const KilnencOptions& o) -> std::optional<double> {
            if (!(o.*member))
                return std::nullopt;
            return static_cast<double>(*(o.*member));
        };
    };
    // jobs is a plain number that starts at 1, so this reader never comes back empty. Only the
    // row's upper end, 256, can show that the value was really stored.
    const auto jobs = [](const KilnencOptions& o) -> std::optional<double> { return o.jobs; };
    // --rescale has two rows because its sides are checked separately: one side moves past its
    // limits while the other stays at a valid 360 or 640, so a refusal can only come from the side
    // under test.
    const std::vector<Case> cases = {
        {"--channels", "--channels 1|2", "1", 1, "2", 2, "0", "3", field(&KilnencOptions::channels)},
        {"--sample-rate", "--sample-rate 22050|44100|48000", "22050", 22050, "48000", 48000, "22049", "48001",
         field(&KilnencOptions::sampleRate)},
        {"--audio-quality", "Vorbis quality, -0.1 to 1.0", "-0.1", -0.1, "1.0", 1.0, "-0.1001", "1.0001",
         field(&KilnencOptions::audioQuality)},
        {"--bitrate", "video bit rate, 1000 to 10000 kbit/s", "1000", 1000, "10000", 10000, "999", "10001",
         field(&KilnencOptions::bitrate)},
        {"--rescale", "each side 128 to 4096", "128x360", 128, "4096x360", 4096, "127x360", "4097x360",
         field(&KilnencOptions::rescaleWidth)},
        {"--rescale", "each side 128 to 4096", "640x128", 128, "640x4096", 4096, "640x127", "640x4097",
         field(&KilnencOptions::rescaleHeight)},
        {"--jobs", "1 to 256", "1", 1, "256", 256, "0", "257", jobs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.lowest);
        // Ties the help text to the parser: whoever changes a limit or the wording of its help
        // must change this table too.
        EXPECT_NE(kilnencUsage().find(c.documented), std::string::npos)
            << "--help no longer says '" << c.documented << "'";
        for (const auto& [given, expected] :
             {std::make_pair(c.lowest, c.lowestValue), std::make_pair(c.highest, c.highestValue)}) {
            KilnencOptions options;
            std::string error;
            ASSERT_TRUE(parseKilnencOptions({c.option, given, "m.mp4"}, options, error)) << given << ": " << error;
            const std::optional<double> parsed = c.parsed(options);
            ASSERT_TRUE(parsed.has_value()) << given;
            // Both sides are narrowed to float, as -0.1 held in a float and widened again is not
            // equal to the double -0.1.
            EXPECT_FLOAT_EQ(static_cast<float>(*parsed), static_cast<float>(expected)) << given;
        }
        for (const char* given : {c.belowLowest, c.aboveHighest}) {
            KilnencOptions options;
            std::string error;
            EXPECT_FALSE(parseKilnencOptions({c.option, given, "m.mp4"}, options, error)) << given;
            // The message must begin with the option's name and quote the value as typed, so for
            // "127x360" it shows the whole size and not just the bad side.
            EXPECT_EQ(error.rfind(c.option, 0), 0u) << given << ": " << error;
            EXPECT_NE(error.find(std::string("not '") + given + "'"), std::string::npos) << error;
        }
    }
}

TEST(KilnencOptions, NamesThatAreNotUtf8OrEmptyAreRefusedNotReplaced)
{
    // Each of these once became an empty input, which means the current folder.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Each row is malformed in its own way. The bytes ff and fe never occur in UTF-8; c3 opens a
    // two-byte character but "(" cannot continue it; f4 90 80 80 would be U+110000, one past the
    // last code point; ed b0 80 would be U+DC00, half of a surrogate pair.
    const std::vector<Case> cases = {
        {{"--no-encode", "--save-batch", "x.kbl", "bad\xffname.mp4"},
         "the file name 'bad\xffname.mp4' is not valid UTF-8: rename the file to encode it"},
        {{"ok.mp4", "--", "\xc3("}, "the file name '\xc3(' is not valid UTF-8: rename the file to encode it"},
        // Accepted by the toolkit's decoder, but with no way back to the bytes.
        {{"x\xf4\x90\x80\x80y.mp4"},
         "the file name 'x\xf4\x90\x80\x80y.mp4' is not valid UTF-8: rename the file to encode it"},
        {{"x\xed\xb0\x80y.mp4"}, "the file name 'x\xed\xb0\x80y.mp4' is not valid UTF-8: rename the file to encode it"},
        // Overlong forms: '/' written in three and in four bytes.
        {{"x\xe0\x80\xafy.mp4"}, "the file name 'x\xe0\x80\xafy.mp4' is not valid UTF-8: rename the file to encode it"},
        {{"x\xf0\x80\x80\xafy.mp4"},
         "the file name 'x\xf0\x80\x80\xafy.mp4' is not valid UTF-8: rename the file to encode it"},
        {{"--save-batch=\xf4\x90\x80\x80.kbl", "ok.mp4"},
         "the --save-batch name '\xf4\x90\x80\x80.kbl' is not valid UTF-8: choose another name"},
        {{"ok.mp4", ""}, "an empty file name is not an input"},
        {{"--no-encode", "--save-batch", "list\xfe.kbl", "ok.mp4"},
         "the --save-batch name 'list\xfe.kbl' is not valid UTF-8: choose another name"},
    };
    for (const Case& c : cases) {
        KilnencOptions options;
        std::string error;
        EXPECT_FALSE(parseKilnencOptions(c.arguments, options, error)) << c.error;
        // The whole message is compared, with the offending bytes still raw in it. They are
        // escaped later, when the program prints them.
        EXPECT_EQ(error, c.error);
    }
    // Names in UTF-8, whatever their script, are taken as they are; also
    // those that end in a character of two, three or four bytes.
    KilnencOptions options;
    std::string error;
    // The last three names end in a character of two, three and four bytes, where a check that
    // miscounts the continuation bytes would run past the end or refuse a good name.
    ASSERT_TRUE(parseKilnencOptions({"--save-batch", "\xc3\xa9t\xc3\xa9.kbl", "f\xc3\xbcr.mp4", "caf\xc3\xa9",
                                     "\xe6\x98\xa0\xe7\x94\xbb", "clip \xf0\x9f\x8e\xac"},
                                    options, error))
        << error;
    EXPECT_EQ(options.inputs,
              (std::vector<wxString>{wxString::FromUTF8("f\xc3\xbcr.mp4"), wxString::FromUTF8("caf\xc3\xa9"),
                                     wxString::FromUTF8("\xe6\x98\xa0\xe7\x94\xbb"),
                                     wxString::FromUTF8("clip \xf0\x9f\x8e\xac")}));
    EXPECT_EQ(options.saveBatch, wxString::FromUTF8("\xc3\xa9t\xc3\xa9.kbl"));
}

TEST(KilnencOptions, ShardIsIOfN)
{
    struct Case {
        const char* value;
        bool valid;
        size_t index;
        size_t count;
    };
    // The index counts from 0, so "3/4" is the last of four shards and "4/4" is out of range. Only
    // bare digits around one slash pass: the usual C number readers would let " 1/4" and "+1/4"
    // through, and the twenty-digit index would overflow.
    for (const Case c :
         {Case{"0/1", true, 0, 1}, Case{"0/4", true, 0, 4}, Case{"3/4", true, 3, 4}, Case{"63/64", true, 63, 64},
          Case{"4/4", false, 0, 0}, Case{"5/4", false, 0, 0}, Case{"0/0", false, 0, 0}, Case{"-1/4", false, 0, 0},
          Case{"1/-4", false, 0, 0}, Case{"1", false, 0, 0}, Case{"/4", false, 0, 0}, Case{"1/", false, 0, 0},
          Case{"1/4/8", false, 0, 0}, Case{" 1/4", false, 0, 0}, Case{"1/4x", false, 0, 0}, Case{"+1/4", false, 0, 0},
          Case{"99999999999999999999/4", false, 0, 0}}) {
        KilnencOptions options;
        std::string error;
        EXPECT_EQ(parseKilnencOptions({"--shard", c.value, "m.mp4"}, options, error), c.valid) << c.value;
        if (c.valid) {
            EXPECT_EQ(options.shard.index, c.index) << c.value;
            EXPECT_EQ(options.shard.count, c.count) << c.value;
        } else {
            // Refused values share one message, whichever part of I/N was wrong.
            EXPECT_EQ(error, std::string("--shard must be I/N with 0 <= I < N, as 0/4 or 3/4, not '") + c.value + "'");
        }
    }
    KilnencOptions options;
    std::string error;
    ASSERT_TRUE(parseKilnencOptions({"m.mp4"}, options, error));
    EXPECT_TRUE(options.shard.whole());
    EXPECT_EQ(options.jobs, 1);
    // Parses into the same options again; the earlier call gave no --jobs, so 256 can only come
    // from this one.
    ASSERT_TRUE(parseKilnencOptions({"--jobs=256", "m.mp4"}, options, error));
    EXPECT_EQ(options.jobs, 256);
}

TEST(KilnencShard, TheHashIsFnv1aOfTheBytes)
{
    // The published FNV-1a 64-bit test values: workers built apart must agree.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    // One byte is enough to tell FNV-1a from FNV-1: here the byte is XORed in before the
    // multiplication, and the other order gives another number.
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    // The shard is the hash scaled to N.
    struct Case {
        const char* key;
        std::vector<size_t> shardOf; // for N = 2, 3, 7, 16
    };
    // Scaling cuts the hash range into N equal parts. The first key is in part 5 of 16, between
    // 0.3125 and 0.375 of the range, which is part 0 of 2 and part 2 of 7. A remainder could not
    // give this row: 5 modulo 16 is odd, so modulo 2 would be 1. Changing the rule would make
    // workers of different builds disagree.
    for (const Case& c : {Case{"clips/a.mp4", {0, 1, 2, 5}}, Case{"movies/f.mp4", {0, 0, 2, 5}},
                          Case{"/films/week/x.mkv", {0, 0, 1, 3}}}) {
        std::vector<size_t> shardOf;
        // The index 0 is a filler, as of() answers for the key whichever shard is asked; only the
        // count matters.
        for (size_t count : {2u, 3u, 7u, 16u})
            shardOf.push_back(Shard{0, count}.of(c.key));
        EXPECT_EQ(shardOf, c.shardOf) << c.key;
    }
}

TEST(KilnencShard, KeysArePathsAsGivenSpelledPlainly)
{
    struct Case {
        const char* folder; // empty: a file given
        const char* name;
        const char* key;
    };
    // Different spellings of one path must give one key, or two workers could both take a movie or
    // both leave it. Doubled slashes and "." parts vanish, so "./clips/." with "a.mp4" gives
    // "clips/a.mp4", while a leading slash stays: a relative path is not made absolute.
    const std::vector<Case> cases = {
        {"", "clips/a.mp4", "clips/a.mp4"},
        {"", "./clips//a.mp4", "clips/a.mp4"},
        {"", "/films/x.mkv", "/films/x.mkv"},
        {"", "caf\xc3\xa9.mp4", "caf\xc3\xa9.mp4"},
        {"clips", "a.mp4", "clips/a.mp4"},
        {"clips/", "a.mp4", "clips/a.mp4"},
        {"./clips/.", "a.mp4", "clips/a.mp4"},
        {".", "a.mp4", "a.mp4"},
        {"/", "a.mp4", "/a.mp4"},
        {"/films/", "x.mkv", "/films/x.mkv"},
    };
    for (const Case& c : cases) {
        // Chooses the overload: one argument for a file given by itself, two for a movie found in
        // a folder.
        const std::string key = c.folder[0] == '\0'
                                    ? shardKey(wxString::FromUTF8(c.name))
                                    : shardKey(wxString::FromUTF8(c.folder), wxString::FromUTF8(c.name));
        EXPECT_EQ(key, c.key) << c.folder << " " << c.name;
    }
}

TEST(KilnencShard, ShardsTogetherHoldEveryMovieOnce)
{
    // Includes an empty batch and batches smaller than the number of shards, where some shards
    // must end up with nothing.
    for (size_t movies : {0u, 1u, 5u, 12u, 100u}) {
        for (size_t count : {1u, 2u, 3u, 7u}) {
            std::vector<size_t> seen(movies, 0);
            std::vector<size_t> held(count, 0);
            for (size_t index = 0; index < count; ++index) {
                std::vector<batchJob*> jobs;
                // The batch is built anew for each shard, as separate workers would do, because
                // keepShard removes the other shards' jobs from the vector it is given.
                for (size_t m = 0; m < movies; ++m) {
                    jobs.push_back(newBatchJob());
                    jobs.back()->info->path = wxString::Format("/films/clip%zu.mp4", m);
                }
                keepShard(jobs, Shard{index, count});
                held[index] = jobs.size();
                size_t previous = 0;
                for (batchJob* job : jobs) {
                    unsigned long position = 0;
                    // Reads the movie's number back from its path: "/films/clip42.mp4" after the
                    // first "p" is "42.mp4", and before the dot "42". A "p" in the folder's name
                    // would break this.
                    ASSERT_TRUE(job->info->path.AfterFirst('p').BeforeFirst('.').ToULong(&position));
                    // The first job kept is exempt, since it may be movie 0 and previous also
                    // starts at 0.
                    EXPECT_TRUE(job == jobs.front() || position > previous) << "kept in batch order";
                    previous = position;
                    ++seen.at(position);
                    delete job;
                }
            }
            for (size_t m = 0; m < movies; ++m)
                EXPECT_EQ(seen[m], 1u) << "movie " << m << " of " << movies << " over " << count << " shards";
            // A hundred movies are spread: each shard has a share, none most.
            if (movies == 100) {
                for (size_t index = 0; index < count; ++index) {
                    EXPECT_GT(held[index], 0u) << index << "/" << count;
                    // A single shard holds the full hundred, so the limit of 60 applies from two
                    // shards on. The paths are fixed and so are their hashes: the result cannot
                    // vary between runs.
                    EXPECT_TRUE(count == 1 || held[index] < 60) << index << "/" << count << ": " << held[index];
                }
            }
        }
    }
}

TEST(KilnencOptions, HelpNeedsNoInput)
{
    KilnencOptions options;
    std::string error;
    // The one accepted command line here without a movie; the same call without --help is refused
    // as having no input.
    ASSERT_TRUE(parseKilnencOptions({"--help"}, options, error));
    EXPECT_TRUE(options.help);
}

} // namespace
