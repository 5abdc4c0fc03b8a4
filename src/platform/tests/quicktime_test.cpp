/*
 * Drives the QuickTime calls as an importer would and compares pixels, times and samples with the
 * fixture movies. The QuickTime fixture starts QTML and then the Movie Toolbox around a test. For
 * pictures, OffscreenMovie points a movie at a GWorld; a test sets a time, lets MoviesTask draw,
 * reads the pixels and asks GetMovieNextInterestingTime for the next time until it answers -1. For
 * sound, extract begins a session, sets format and layout, then refills one buffer until the
 * completion flag. Errors of calls without a result are read with GetMoviesError straight
 * afterwards.
 */
#include "platform/quicktime/quicktime.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moviefixtures.h"
#include "quietffmpeg.h"

namespace {

// The unnamed namespace keeps this constant private to the file, so another test file can register
// its own under the same name.
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietFfmpeg);

// A named object, because GetMovieNextInterestingTime takes the address of a list of media types;
// here the list has one entry.
const OSType kVideo = VideoMediaType;

// Opens a movie by its UTF-8 path and answers -1 when no string can be made of it. With active
// false the movie still opens but does not draw.
OSStatus openMovie(const std::string& path, Movie* movie, bool active = true)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    if (string == nullptr)
        return -1;
    Boolean isActive = active ? 1 : 0;
    // An element holds class, id, value size, value address and a status. The addresses point at
    // the local variables, so these must live until NewMovieFromProperties returns. For the path
    // the value is the string reference itself, hence sizeof string and not the length of the
    // text.
    QTNewMoviePropertyElement properties[2] = {
        {kQTPropertyClass_DataLocation, kQTDataLocationPropertyID_CFStringNativePath, sizeof string, &string, 0},
        {kQTPropertyClass_NewMovieProperty, kQTNewMoviePropertyID_Active, sizeof isActive, &isActive, 0},
    };
    OSStatus err = NewMovieFromProperties(2, properties, 0, nullptr, movie);
    // Balances the create call, whether or not the movie opened.
    CFRelease(string);
    return err;
}

// The Movie Toolbox entered for each test, as the application does at start.
class QuickTime : public ::testing::Test {
protected:
    // QTML has to come first, since EnterMovies fails without it. If an ASSERT fails here
    // GoogleTest skips the test body but still calls TearDown.
    void SetUp() override
    {
        ASSERT_EQ(0, InitializeQTML(0));
        ASSERT_EQ(noErr, EnterMovies());
    }
    // Undoes SetUp in reverse. Objects local to the test body are destroyed before this runs, so
    // an OffscreenMovie releases its movie and picture while the toolbox is still up.
    void TearDown() override
    {
        ExitMovies();
        TerminateQTML();
    }
};

// A movie drawing into an offscreen picture the size of its box, as the
// importer sets it up.
struct OffscreenMovie {
    // Owned here together with world and released by the destructor, so the struct is passed by
    // reference: a copy would dispose the same objects twice.
    Movie movie = nullptr;
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    Rect natural = {0, 0, 0, 0};
    Rect box = {0, 0, 0, 0};

    // The order matters: the box is read first because it gives the picture its size, and the old
    // port is saved before SetMovieGWorld replaces it. After an early return the members that are
    // still null tell the destructor what there is to release.
    OSStatus open(const std::string& path)
    {
        OSStatus err = openMovie(path, &movie);
        if (err != noErr)
            return err;
        GetMovieNaturalBoundsRect(movie, &natural);
        GetMovieBox(movie, &box);
        GetMovieGWorld(movie, &savedPort, &savedDevice);
        err = QTNewGWorld(&world, k32ARGBPixelFormat, &box, nullptr, nullptr, 0);
        if (err != noErr)
            return err;
        SetMovieGWorld(movie, world, nullptr);
        return GetMoviesError();
    }
    // Points the movie back at its old port before the picture goes, so it is not left drawing
    // into a disposed one. The movie goes last because SetMovieGWorld still needs it.
    ~OffscreenMovie()
    {
        if (world != nullptr) {
            SetMovieGWorld(movie, savedPort, savedDevice);
            DisposeGWorld(world);
        }
        if (movie != nullptr)
            DisposeMovie(movie);
    }
    // A Rect holds edges in the order top, left, bottom, right, so {0, 0, 120, 160} is 160 wide
    // and 120 high.
    int width() const { return box.right - box.left; }
    int height() const { return box.bottom - box.top; }

    // Draws the frame at t and reads it.
    void drawAt(TimeValue t)
    {
        // In QuickTime UpdateMovie marks the movie as needing a redraw and MoviesTask does the
        // drawing, hence time, update, task. Results are not looked at here; callers ask
        // GetMoviesError.
        SetMovieTimeValue(movie, t);
        UpdateMovie(movie);
        MoviesTask(movie, 0);
    }
    PictureView picture() const
    {
        // The view points into the picture's own memory and copies nothing: the next drawing
        // changes what it shows, and it ends with the GWorld. A pixel is 4 bytes with red, green
        // and blue at 1, 2 and 3 after alpha, rows from the top.
        PixMapHandle map = GetGWorldPixMap(world);
        return PictureView{reinterpret_cast<const uint8_t*>(GetPixBaseAddr(map)),
                           width(),
                           height(),
                           QTGetPixMapHandleRowBytes(map),
                           4,
                           1,
                           2,
                           3,
                           false};
    }
};

// --- Start-up ----------------------------------------------------------------

TEST(QuickTimeStartUp, CallsWorkOnlyBetweenEnterAndExit)
{
    // This test uses no fixture because it walks through start-up and shutdown itself, trying to
    // open a movie at each stage.
    Movie movie = nullptr;
    std::string path = fixturePath("basic.mp4");
    EXPECT_NE(noErr, openMovie(path, &movie)) << "before InitializeQTML";
    EXPECT_EQ(nullptr, movie);
    EXPECT_NE(noErr, EnterMovies()) << "EnterMovies needs QTML";
    EXPECT_EQ(0, InitializeQTML(0));
    EXPECT_NE(noErr, openMovie(path, &movie)) << "before EnterMovies";
    // The refused attempt above must leave nothing behind that would block this one.
    ASSERT_EQ(noErr, EnterMovies());
    ASSERT_EQ(noErr, openMovie(path, &movie));
    EXPECT_EQ(12800, GetMovieTimeScale(movie));
    ExitMovies();
    // The movie pointer is still held, but the call answers 0 and the error says that the toolbox
    // is no longer running.
    EXPECT_EQ(0, GetMovieTimeScale(movie)) << "after ExitMovies";
    EXPECT_EQ(movieToolboxUninitialized, GetMoviesError());
    // Clean-up that comes after ExitMovies can thus still release its movies, and it leaves no
    // error behind.
    DisposeMovie(movie); // disposing still works
    EXPECT_EQ(noErr, GetMoviesError());
    TerminateQTML();
    EXPECT_NE(noErr, openMovie(path, &movie));
}

// --- Opening -------------------------------------------------------------------

TEST_F(QuickTime, BoundsAreThePictureAndTheBoxStartsEqualToThem)
{
    // Whatever the shape of the pixels (2:1 and 1:2 in the anamorphic
    // movies), the box is the stored picture: the whole of it is drawn.
    struct Case {
        const char* file;
        int width, height;
    };
    const Case cases[] = {
        {"basic.mp4", 160, 120},           {"odd_161x91.webm", 161, 91},
        {"anamorphic_wide.mp4", 160, 120}, {"anamorphic_narrow.mp4", 160, 120},
        {"wide_854x480.mp4", 854, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Movie movie = nullptr;
        ASSERT_EQ(noErr, openMovie(fixturePath(c.file), &movie));
        Rect natural, box;
        GetMovieNaturalBoundsRect(movie, &natural);
        GetMovieBox(movie, &box);
        EXPECT_EQ(0, natural.top);
        EXPECT_EQ(0, natural.left);
        // With top and left at 0 the right edge is the width. A box widened for 2:1 pixels would
        // have 320 here instead of 160.
        EXPECT_EQ(c.width, natural.right);
        EXPECT_EQ(c.height, natural.bottom);
        EXPECT_EQ(0, box.top);
        EXPECT_EQ(0, box.left);
        EXPECT_EQ(c.width, box.right);
        EXPECT_EQ(c.height, box.bottom);
        DisposeMovie(movie);
    }
}

TEST_F(QuickTime, MoviesThatCannotBeOpenedFail)
{
    // audio_only.m4a is listed because a movie needs pictures to open here; sound alone is not
    // enough.
    for (const char* file : {"no such file.mp4", "random.avi", "truncated_header.mp4", "audio_only.m4a", ""}) {
        SCOPED_TRACE(file);
        // Neither null nor a real movie, so the null found below must have been written by the
        // failing call.
        Movie movie = reinterpret_cast<Movie>(1);
        EXPECT_NE(noErr, openMovie(fixturePath(file), &movie));
        EXPECT_EQ(nullptr, movie);
    }
    // No data location at all.
    Movie movie = nullptr;
    EXPECT_NE(noErr, NewMovieFromProperties(0, nullptr, 0, nullptr, &movie));
    EXPECT_EQ(nullptr, movie);
    // Not UTF-8: no string to open with.
    EXPECT_EQ(nullptr, CFStringCreateWithCString(kCFAllocatorDefault, "bad \xC3(", kCFStringEncodingUTF8));
    EXPECT_EQ(nullptr, CFStringCreateWithCString(kCFAllocatorDefault, "\xC3\xA9", kCFStringEncodingASCII));
}

TEST_F(QuickTime, NonAsciiPathOpens)
{
    OffscreenMovie movie;
    ASSERT_EQ(noErr, movie.open(fixturePath("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp4")));
    movie.drawAt(0);
    EXPECT_EQ(0, frameNumberOf(movie.picture()));
}

// --- Stepping and drawing ----------------------------------------------------

struct StepCase {
    const char* file;
    // Time units per second. Dividing a movie time by it gives seconds: 6400 at a scale of 12800
    // is 0.5 s.
    TimeScale scale; // 0: not checked
    TimeValue step;  // between frames; 0: not checked
};

// Adds a parameter to the fixture's set-up. WithParamInterface is used because TestWithParam would
// bring in a second Test base class.
class QuickTimeStepping : public QuickTime, public ::testing::WithParamInterface<StepCase> {};

// Draws a frame, checks it, records its time and asks for the next one. The number expected in the
// picture is the count of frames recorded so far, so a frame shown twice or left out fails at
// once.
TEST_P(QuickTimeStepping, VisitsEveryFrameInOrderThenAnswersMinusOne)
{
    const StepCase& c = GetParam();
    FixtureFacts facts = fixtureFacts(c.file);
    OffscreenMovie movie;
    ASSERT_EQ(noErr, movie.open(fixturePath(c.file)));
    TimeScale scale = GetMovieTimeScale(movie.movie);
    if (c.scale != 0) {
        EXPECT_EQ(c.scale, scale);
    }
    PixMapHandle map = GetGWorldPixMap(movie.world);
    long rowBytes = QTGetPixMapHandleRowBytes(map);
    // Because of the padding, width × 4 does not lead from one row to the next; rows have to be
    // found with rowBytes.
    EXPECT_GT(rowBytes, long(movie.width()) * 4) << "rows are padded";

    std::vector<TimeValue> times;
    TimeValue t = 0;
    int guard = 0;
    // The guard ends the walk after 999 frames should -1 not come, so the count check below fails
    // instead of the test hanging.
    while (t != -1 && ++guard < 1000) {
        movie.drawAt(t);
        ASSERT_EQ(noErr, GetMoviesError());
        // Locked before picture() takes the address and unlocked after the last read, as QuickTime
        // asks for pixels that are read directly.
        ASSERT_TRUE(LockPixels(map));
        PictureView view = movie.picture();
        EXPECT_EQ(int(times.size()), frameNumberOf(view)) << "at time " << t;
        std::string why;
        EXPECT_TRUE(barsAreRight(view, &why)) << "at time " << t << ": " << why;
        // Looks at the alpha byte of the rightmost pixel, so a conversion that stops short of the
        // row's end would show.
        for (int y = 0; y < view.height; y += 13)
            ASSERT_EQ(0xFF, view.data[y * rowBytes + (view.width - 1) * 4]) << "alpha, row " << y;
        UnlockPixels(map);
        times.push_back(t);
        TimeValue duration = 0;
        // t goes in by value as the starting time and comes back through its address, so it had to
        // be recorded first. Starting on a frame, nextTimeStep moves on to the following one.
        GetMovieNextInterestingTime(movie.movie, nextTimeStep, 1, &kVideo, t, 0, &t, &duration);
        ASSERT_EQ(noErr, GetMoviesError());
        // -1 marks the end and is not a time, so the differences are checked just while another
        // frame follows.
        if (t != -1) {
            EXPECT_GT(t, times.back());
            if (c.step != 0) {
                EXPECT_EQ(c.step, t - times.back());
                EXPECT_EQ(c.step, duration);
            }
        }
    }
    EXPECT_EQ(size_t(facts.videoFrames), times.size());
    EXPECT_EQ(0, times.front());
    // Frame times agree with the frame rate (the last one is where frame n-1 is).
    EXPECT_NEAR((times.size() - 1) / facts.frameRate, double(times.back()) / scale, 0.5 / facts.frameRate);
    // After the last frame it stays -1.
    GetMovieNextInterestingTime(movie.movie, nextTimeStep, 1, &kVideo, times.back(), 0, &t, nullptr);
    EXPECT_EQ(-1, t);
}

// Where the scale is checked, the step is the scale divided by the frame rate: 12800 / 25 = 512,
// 1000 / 25 = 40, 90000 / 25 = 3600. At 30000 units a second a frame of 1001 units gives
// 30000/1001 without rounding.
INSTANTIATE_TEST_SUITE_P(Fixtures, QuickTimeStepping,
                         ::testing::Values(StepCase{"basic.mp4", 12800, 512}, StepCase{"wide_854x480.mp4", 0, 0},
                                           StepCase{"odd_161x91.webm", 1000, 40}, StepCase{"mono_pcm.avi", 25, 1},
                                           StepCase{"ntsc_30000_1001.mp4", 30000, 1001},
                                           StepCase{"transport.ts", 90000, 3600}, StepCase{"elementary.h264", 0, 0},
                                           StepCase{"anamorphic_wide.mp4", 0, 0},
                                           StepCase{"anamorphic_narrow.mp4", 0, 0},
                                           StepCase{"video_only.mkv", 1000, 40}, StepCase{"truncated.mkv", 0, 0}));

// Steps through a whole movie as the importer does, reading the frame number
// drawn at each time; stops at -1 or at the first error.
struct Stepped {
    // Entry i here belongs to entry i of times. The two error fields are apart so that a test can
    // tell a frame that could not be drawn from a step that could not find the next frame.
    std::vector<int> numbers;
    std::vector<TimeValue> times;
    OSErr drawError = noErr;
    OSErr stepError = noErr;
};

// Records a frame after it has been drawn without error and before stepping on, so a failing step
// still leaves its frame in the lists. GetMoviesError is read after each half, before the next
// call can replace the value. The limit of 1000 ends a walk that does not reach -1.
Stepped stepThrough(OffscreenMovie& movie)
{
    Stepped out;
    TimeValue t = 0;
    while (t != -1 && out.times.size() < 1000) {
        movie.drawAt(t);
        out.drawError = GetMoviesError();
        if (out.drawError != noErr)
            break;
        out.numbers.push_back(frameNumberOf(movie.picture()));
        out.times.push_back(t);
        GetMovieNextInterestingTime(movie.movie, nextTimeStep, 1, &kVideo, t, 0, &t, nullptr);
        out.stepError = GetMoviesError();
        if (out.stepError != noErr)
            break;
    }
    return out;
}

// Damage with good frames after it is passed over, and the walk ends with -1 and no error. When
// nothing more can be decoded the step reports codecErr, so an importer can tell a finished movie
// from a broken one.
TEST_F(QuickTime, DamageIsSteppedOverAndACutStreamStartsAtItsFirstFrame)
{
    struct Case {
        const char* file;
        int first;    // frame number of the first frame
        int count;    // frames stepped through
        int skipFrom; // first frame number missing (-1: none)
        int skipped;
        OSErr stepError;
    };
    const Case cases[] = {
        // Frames 25 and 26 are broken: stepped over, the others keep their times.
        {"damaged_frames.avi", 0, 50, 25, 2, noErr},
        // Cut inside its first group of pictures: frame 25 is the first that
        // decodes, at movie time 0, and drawn once.
        {"cut_gop.ts", 25, 35, -1, 0, noErr},
        // Nothing after frame 24 decodes: the step past it says so.
        {"damaged.avi", 0, 25, -1, 0, codecErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OffscreenMovie movie;
        ASSERT_EQ(noErr, movie.open(fixturePath(c.file)));
        const TimeScale scale = GetMovieTimeScale(movie.movie);
        Stepped stepped = stepThrough(movie);
        EXPECT_EQ(noErr, stepped.drawError);
        EXPECT_EQ(c.stepError, stepped.stepError);
        // Fatal, because the loop below indexes both lists up to count.
        ASSERT_EQ(size_t(c.count), stepped.numbers.size());
        EXPECT_EQ(0, stepped.times.front());
        for (int i = 0; i < c.count; ++i) {
            // For damaged_frames.avi step 25 starts as number 25, reaches skipFrom and becomes 27,
            // due at 27 / 25 = 1.08 s. For cut_gop.ts first is taken off again for the time: frame
            // 25 is due at 0 and the last one, 59, at 34 / 25 = 1.36 s.
            int number = c.first + i;
            if (c.skipFrom >= 0 && number >= c.skipFrom)
                number += c.skipped;
            ASSERT_EQ(number, stepped.numbers[size_t(i)]) << "step " << i;
            EXPECT_NEAR((number - c.first) / 25.0, double(stepped.times[size_t(i)]) / scale, 0.002) << "step " << i;
        }
    }
}

// The jumps run on one movie, so a picture left over from the step before would show as a wrong
// number.
TEST_F(QuickTime, TheFrameShownIsTheOneAtTheTimeGoingBackOrForward)
{
    OffscreenMovie movie;
    ASSERT_EQ(noErr, movie.open(fixturePath("basic.mp4"))); // 25 fps, scale 12800: a frame every 512
    struct Step {
        TimeValue time;
        int frame;
    };
    // A frame lasts until the next one starts: 512 × 10 + 300 = 5420 lies between 5120 and 5632
    // and shows frame 10, while 512 × 3 - 1 = 1535 is the last unit of frame 2. 512 × 80 is past
    // the end, where frame 49 stays. Going from there to 0, and from frame 30 to 20, makes the
    // movie turn back.
    const Step steps[] = {{0, 0}, {512 * 10, 10},   {512 * 10 + 300, 10}, {512 * 49, 49}, {512 * 80, 49},
                          {0, 0}, {512 * 3 - 1, 2}, {512 * 30, 30},       {512 * 20, 20}};
    for (const Step& step : steps) {
        movie.drawAt(step.time);
        EXPECT_EQ(noErr, GetMoviesError());
        EXPECT_EQ(step.frame, frameNumberOf(movie.picture())) << "time " << step.time;
    }
    // Between frames: the next one; on a frame with the edge allowed: that one.
    TimeValue next = 0;
    // 512 × 7 + 5 = 3589 is inside frame 7, so the answer is 4096. The call after it starts
    // exactly on a frame, at 3584, and nextTimeEdgeOK lets that time answer for itself.
    GetMovieNextInterestingTime(movie.movie, nextTimeStep, 1, &kVideo, 512 * 7 + 5, 0, &next, nullptr);
    EXPECT_EQ(512 * 8, next);
    GetMovieNextInterestingTime(movie.movie, nextTimeStep | nextTimeEdgeOK, 1, &kVideo, 512 * 7, 0, &next, nullptr);
    EXPECT_EQ(512 * 7, next);
    // 50 frames of 512 units are 25600, or 2 s. The last frame's span is included, so the duration
    // lies one step past its start at 512 × 49.
    EXPECT_EQ(512 * 50, GetMovieDuration(movie.movie));
}

TEST_F(QuickTime, DrawingFollowsTheOffscreenPictureAndNeedsAnActiveMovie)
{
    OffscreenMovie movie;
    ASSERT_EQ(noErr, movie.open(fixturePath("anamorphic_wide.mp4")));
    EXPECT_EQ(160, movie.width());
    movie.drawAt(512 * 5);
    PictureView wide = movie.picture();
    EXPECT_EQ(5, frameNumberOf(wide));
    std::string why;
    EXPECT_TRUE(barsAreRight(wide, &why)) << why;

    // A picture of another size gets the frame scaled to it.
    Rect small = {0, 0, 30, 50};
    GWorldPtr other = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&other, k32ARGBPixelFormat, &small, nullptr, nullptr, 0));
    SetMovieGWorld(movie.movie, other, nullptr);
    // No new time and no UpdateMovie: changing the GWorld is enough for MoviesTask to draw the
    // current frame, number 5, into the new picture.
    MoviesTask(movie.movie, 0);
    PixMapHandle map = GetGWorldPixMap(other);
    PictureView view{reinterpret_cast<const uint8_t*>(GetPixBaseAddr(map)),
                     50,
                     30,
                     QTGetPixMapHandleRowBytes(map),
                     4,
                     1,
                     2,
                     3,
                     false};
    EXPECT_EQ(5, frameNumberOf(view));

    // The picture disposed under the movie: drawing fails, nothing is touched.
    DisposeGWorld(other);
    MoviesTask(movie.movie, 0);
    EXPECT_NE(noErr, GetMoviesError());
    // Gives the movie its own picture back, the state in which the destructor expects it.
    SetMovieGWorld(movie.movie, movie.world, nullptr);

    // An inactive movie does not draw.
    Movie inactive = nullptr;
    // Inactive movies open normally; the flag bears on drawing, which is tested below with a blank
    // picture.
    ASSERT_EQ(noErr, openMovie(fixturePath("basic.mp4"), &inactive, false));
    GWorldPtr blank = nullptr;
    Rect bounds = {0, 0, 120, 160};
    ASSERT_EQ(noErr, QTNewGWorld(&blank, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    SetMovieGWorld(inactive, blank, nullptr);
    SetMovieTimeValue(inactive, 512 * 5);
    MoviesTask(inactive, 0);
    PixMapHandle blankMap = GetGWorldPixMap(blank);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(blankMap));
    // Whole rows, padding included. A new GWorld starts zeroed, so a single byte that is not 0,
    // even an alpha of 0xFF, would mean that something was drawn.
    long bytes = QTGetPixMapHandleRowBytes(blankMap) * 120;
    EXPECT_TRUE(std::all_of(pixels, pixels + bytes, [](uint8_t b) { return b == 0; }));
    // The movie lets go of the picture before the picture is disposed, the same order as in
    // OffscreenMovie's destructor.
    SetMovieGWorld(inactive, nullptr, nullptr);
    DisposeGWorld(blank);
    DisposeMovie(inactive);
}

// --- Tracks and sound descriptions --------------------------------------------

TEST_F(QuickTime, AudioTracksAreTheAudioStreamsInOrder)
{
    Movie movie = nullptr;
    ASSERT_EQ(noErr, openMovie(fixturePath("two_audio.mkv"), &movie));
    // The index counts from 1 within the group that the last two arguments choose; 0 and a number
    // past the last track give null.
    Track first = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic);
    Track second = GetMovieIndTrackType(movie, 2, AudioMediaCharacteristic, movieTrackCharacteristic);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(nullptr, GetMovieIndTrackType(movie, 3, AudioMediaCharacteristic, movieTrackCharacteristic));
    // Asked for by media type instead of characteristic, the track is the same object, so tracks
    // can be compared by pointer.
    EXPECT_EQ(first, GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType));
    EXPECT_NE(nullptr, GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic, movieTrackCharacteristic));
    EXPECT_EQ(nullptr, GetMovieIndTrackType(movie, 0, AudioMediaCharacteristic, movieTrackCharacteristic));

    int channels[2] = {0, 0};
    double rates[2] = {0, 0};
    Track tracks[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        Media media = GetTrackMedia(tracks[i]);
        ASSERT_NE(nullptr, media);
        // An empty handle is enough, because GetMediaSampleDescription sizes it to fit the
        // description. It stays the caller's, who disposes it after reading.
        SoundDescriptionHandle description = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
        GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description));
        ASSERT_EQ(noErr, GetMoviesError());
        AudioStreamBasicDescription format;
        ASSERT_EQ(noErr, QTSoundDescriptionGetProperty(description, kQTPropertyClass_SoundDescription,
                                                       kQTSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                                       sizeof format, &format, nullptr));
        channels[i] = int(format.mChannelsPerFrame);
        rates[i] = format.mSampleRate;
        DisposeHandle(reinterpret_cast<Handle>(description));
    }
    EXPECT_EQ(1, channels[0]);
    EXPECT_EQ(48000.0, rates[0]);
    EXPECT_EQ(2, channels[1]);
    EXPECT_EQ(44100.0, rates[1]);

    Movie silent = nullptr;
    ASSERT_EQ(noErr, openMovie(fixturePath("video_only.mkv"), &silent));
    EXPECT_EQ(nullptr, GetMovieIndTrackType(silent, 1, AudioMediaCharacteristic, movieTrackCharacteristic));
    MovieAudioExtractionRef session = nullptr;
    // Without an audio track no session begins, and session must stay null, so there is nothing to
    // end.
    EXPECT_NE(noErr, MovieAudioExtractionBegin(silent, 0, &session));
    EXPECT_EQ(nullptr, session);
    DisposeMovie(silent);
    DisposeMovie(movie);
}

TEST_F(QuickTime, SoundDescriptionsTellTheSourceFormatAndLayout)
{
    struct Case {
        const char* file;
        OSType format;
        UInt32 channels;
        double rate;
        UInt32 layoutTag;
        UInt32 bitmap;
        UInt32 bits;
    };
    // The AAC files have 0 bits because compressed sound has no fixed sample size; PCM has 16. For
    // mono and stereo the layout tag says everything and the bitmap is 0. With six channels the
    // tag refers to the bitmap, where 0x3F has six bits set.
    const Case cases[] = {
        {"basic.mp4", KILN_FOUR_CC('a', 'a', 'c', ' '), 2, 44100, kAudioChannelLayoutTag_Stereo, 0, 0},
        {"mono_pcm.avi", kAudioFormatLinearPCM, 1, 22050, kAudioChannelLayoutTag_Mono, 0, 16},
        {"surround_51.mp4", KILN_FOUR_CC('a', 'a', 'c', ' '), 6, 48000, kAudioChannelLayoutTag_UseChannelBitmap, 0x3F,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Movie movie = nullptr;
        ASSERT_EQ(noErr, openMovie(fixturePath(c.file), &movie));
        Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic));
        SoundDescriptionHandle description = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
        GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description));
        // The same facts are read from the description's fields here and through its properties
        // below, and the two must agree.
        EXPECT_EQ(c.format, UInt32((*description)->dataFormat));
        EXPECT_EQ(SInt16(c.channels), (*description)->numChannels);

        ByteCount size = 0;
        // AudioChannelLayout ends in a variable number of channel descriptions, so the size is
        // asked for first and the buffer made to match.
        ASSERT_EQ(noErr, QTSoundDescriptionGetPropertyInfo(description, kQTPropertyClass_SoundDescription,
                                                           kQTSoundDescriptionPropertyID_AudioChannelLayout, nullptr,
                                                           &size, nullptr));
        ASSERT_GE(size, sizeof(AudioChannelLayout));
        std::vector<uint8_t> layoutBytes(size, 0);
        ASSERT_EQ(noErr, QTSoundDescriptionGetProperty(description, kQTPropertyClass_SoundDescription,
                                                       kQTSoundDescriptionPropertyID_AudioChannelLayout, size,
                                                       layoutBytes.data(), nullptr));
        AudioChannelLayout layout;
        // Copies the fixed part into a real object instead of reading it through a cast of the
        // byte buffer.
        std::memcpy(&layout, layoutBytes.data(), sizeof layout);
        EXPECT_EQ(c.layoutTag, layout.mChannelLayoutTag);
        EXPECT_EQ(c.bitmap, layout.mChannelBitmap);

        AudioStreamBasicDescription format;
        // The structure has 40 bytes, so 39 is one too few and gets the error code for a bad size.
        EXPECT_EQ(kQTPropertyBadValueSizeErr,
                  QTSoundDescriptionGetProperty(description, kQTPropertyClass_SoundDescription,
                                                kQTSoundDescriptionPropertyID_AudioStreamBasicDescription, 39, &format,
                                                nullptr));
        ASSERT_EQ(noErr, QTSoundDescriptionGetProperty(description, kQTPropertyClass_SoundDescription,
                                                       kQTSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                                       sizeof format, &format, nullptr));
        EXPECT_EQ(c.format, format.mFormatID);
        EXPECT_EQ(c.channels, format.mChannelsPerFrame);
        EXPECT_EQ(c.rate, format.mSampleRate);
        EXPECT_EQ(c.bits, format.mBitsPerChannel);
        DisposeHandle(reinterpret_cast<Handle>(description));
        DisposeMovie(movie);
    }
}

// --- Audio extraction --------------------------------------------------------

struct Extracted {
    // Interleaved, from the fills joined end to end: the frame counts in fills, added up and
    // multiplied by the channels, give its size. failure keeps an error from beginning or filling;
    // a property that cannot be set fails the test directly.
    std::vector<int16_t> samples;
    std::vector<UInt32> fills;  // frames of each fill
    std::vector<bool> complete; // its completion flag
    TimeRecord lastTime = {0, 0, 0};
    OSStatus failure = noErr;
};

// Extracts the movie's sound as the importer does: mixdown on, the
// description and layout asked for, 1024 frames at a time until the
// completion flag, keeping the frames of every fill (the completing one too).
Extracted extract(Movie movie, int channels, int rate, UInt32 layoutTag)
{
    Extracted out;
    MovieAudioExtractionRef session = nullptr;
    // Handed back rather than asserted, because whether an error is wrong is for the caller to
    // say: ExtractionRefusesWhatItCannotMake wants one.
    out.failure = MovieAudioExtractionBegin(movie, 0, &session);
    if (out.failure != noErr)
        return out;
    Boolean discrete = 0;
    // These settings have to come before the first fill. Format and layout are accepted one at a
    // time, so a layout that contradicts the channel count shows when the first buffer is filled.
    EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Movie,
                                                     kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete,
                                                     sizeof discrete, &discrete));
    AudioStreamBasicDescription format;
    // Cleared first, so that fields not set below are 0 and not whatever the stack held.
    std::memset(&format, 0, sizeof format);
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // 16-bit interleaved samples take 2 bytes per channel, so a stereo frame has 4. In
    // uncompressed sound a packet is one frame, which makes both sizes equal.
    format.mBytesPerPacket = UInt32(channels * 2);
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = UInt32(channels * 2);
    format.mChannelsPerFrame = UInt32(channels);
    format.mBitsPerChannel = 16;
    EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                                     kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                                     sizeof format, &format));
    AudioChannelLayout layout;
    std::memset(&layout, 0, sizeof layout);
    layout.mChannelLayoutTag = layoutTag;
    EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                                     kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout,
                                                     sizeof layout, &layout));

    // The structure ends in an array of buffers, so its size depends on their number. It points at
    // block without owning it: block has to outlive the fills, and free releases just the list.
    auto* list = static_cast<AudioBufferList*>(std::calloc(1, AudioBufferListByteSize(1)));
    std::vector<uint8_t> block(size_t(1024) * format.mBytesPerFrame);
    list->mNumberBuffers = 1;
    list->mBuffers[0].mNumberChannels = UInt32(channels);
    list->mBuffers[0].mData = block.data();
    for (int guard = 0; guard < 10000; ++guard) {
        // Size and frame count go both ways: the call reads the room there is and writes back what
        // it used. Both are therefore set again before each fill, or a short fill would shrink the
        // next request.
        list->mBuffers[0].mDataByteSize = UInt32(block.size());
        UInt32 frames = 1024;
        UInt32 flags = 0;
        out.failure = MovieAudioExtractionFillBuffer(session, &frames, list, &flags);
        if (out.failure != noErr)
            break;
        EXPECT_EQ(frames * format.mBytesPerFrame, list->mBuffers[0].mDataByteSize);
        const auto* samples = reinterpret_cast<const int16_t*>(block.data());
        out.samples.insert(out.samples.end(), samples, samples + size_t(frames) * channels);
        out.fills.push_back(frames);
        out.complete.push_back((flags & kQTMovieAudioExtractionComplete) != 0);
        ByteCount used = 0;
        // Asked after each fill, so what remains in lastTime is the session's clock after the last
        // one.
        EXPECT_EQ(noErr, MovieAudioExtractionGetProperty(session, kQTPropertyClass_MovieAudioExtraction_Movie,
                                                         kQTMovieAudioExtractionMoviePropertyID_CurrentTime,
                                                         sizeof out.lastTime, &out.lastTime, &used));
        EXPECT_EQ(16u, used);
        // Tested after the samples are stored, because the completing fill carries sound too;
        // leaving earlier would lose up to 1024 frames.
        if (out.complete.back())
            break;
    }
    // One more fill after completion: nothing, flag still set.
    if (out.failure == noErr) {
        // The full room is offered again, so the 0 that comes back is the session's answer and not
        // a leftover.
        list->mBuffers[0].mDataByteSize = UInt32(block.size());
        UInt32 frames = 1024;
        UInt32 flags = 0;
        EXPECT_EQ(noErr, MovieAudioExtractionFillBuffer(session, &frames, list, &flags));
        EXPECT_EQ(0u, frames);
        EXPECT_EQ(0u, list->mBuffers[0].mDataByteSize);
        EXPECT_NE(0u, flags & kQTMovieAudioExtractionComplete);
    }
    std::free(list);
    // Reached after a failed fill as well, so the session does not outlive the function.
    EXPECT_EQ(noErr, MovieAudioExtractionEnd(session));
    return out;
}

struct ExtractCase {
    const char* file;
    int channels;
    int rate;
};

class QuickTimeExtraction : public QuickTime, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(QuickTimeExtraction, FullFillsThenACompletingOneWithTheRest)
{
    const ExtractCase& c = GetParam();
    FixtureFacts facts = fixtureFacts(c.file);
    Movie movie = nullptr;
    ASSERT_EQ(noErr, openMovie(fixturePath(c.file), &movie));
    // The layout has to describe as many channels as the format, or the first fill is refused.
    UInt32 tag = c.channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo;
    Extracted out = extract(movie, c.channels, c.rate, tag);
    // extract has ended its session and copied the samples, so the movie can go now; a fatal
    // failure below then leaves nothing open.
    DisposeMovie(movie);
    ASSERT_EQ(noErr, out.failure);
    ASSERT_FALSE(out.fills.empty());
    // Written as i + 1 < size to leave out the last fill without subtracting from an unsigned
    // size.
    for (size_t i = 0; i + 1 < out.fills.size(); ++i) {
        EXPECT_EQ(1024u, out.fills[i]) << "fill " << i;
        EXPECT_FALSE(out.complete[i]) << "fill " << i;
    }
    EXPECT_TRUE(out.complete.back());
    // A length that divides evenly gets no empty fill at the end: 2048 frames are two fills, and
    // the second one, though full, carries the flag.
    EXPECT_GT(out.fills.back(), 0u) << "the completing fill carries the last frames";
    EXPECT_LE(out.fills.back(), 1024u);

    long frames = long(out.samples.size() / size_t(c.channels));
    // The session's clock counts output frames in units of the output rate, so 44100 frames at
    // 44100 Hz read as 1 s.
    EXPECT_EQ(frames, out.lastTime.value);
    EXPECT_EQ(c.rate, out.lastTime.scale);
    // The margin is 2048 source frames expressed in output frames: going from 44100 to 48000 Hz it
    // is about 2229.
    EXPECT_NEAR(facts.audioSeconds * c.rate, double(frames), 2048.0 * c.rate / facts.sampleRate);
    double left = rmsOf(out.samples.data(), frames, c.channels, 0);
    EXPECT_GT(left, 1000.0);
    if (c.channels == 2) {
        double right = rmsOf(out.samples.data(), frames, 2, 1);
        // The six-channel file has its tone on front left alone, so the right side must be nearly
        // silent. From the other files both sides must carry sound, also where a mono source is
        // spread over two channels.
        if (facts.channels == 6) {
            EXPECT_LT(right, left / 20) << "front left only, mixed to the left";
        } else {
            EXPECT_GT(right, 1000.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QuickTimeExtraction,
                         ::testing::Values(ExtractCase{"basic.mp4", 2, 44100}, ExtractCase{"basic.mp4", 1, 22050},
                                           ExtractCase{"basic.mp4", 2, 48000}, ExtractCase{"mono_pcm.avi", 1, 22050},
                                           ExtractCase{"mono_pcm.avi", 2, 44100},
                                           ExtractCase{"surround_51.mp4", 2, 48000},
                                           ExtractCase{"surround_51.mp4", 1, 44100},
                                           ExtractCase{"ntsc_30000_1001.mp4", 2, 48000},
                                           // three packets the decoder refuses: as long all the same
                                           ExtractCase{"damaged_audio.mp4", 2, 48000}));

// The file's first track is mono with 440 Hz and its second is stereo with 1000 Hz, so the tone
// tells which was taken. 48000 frames are 1 s; the margin of 2048 is about 43 ms.
TEST_F(QuickTime, ExtractionTakesTheFirstAudioTrack)
{
    Movie movie = nullptr;
    ASSERT_EQ(noErr, openMovie(fixturePath("two_audio.mkv"), &movie));
    Extracted out = extract(movie, 2, 48000, kAudioChannelLayoutTag_Stereo);
    DisposeMovie(movie);
    ASSERT_EQ(noErr, out.failure);
    long frames = long(out.samples.size() / 2);
    EXPECT_NEAR(440.0, toneOf(out.samples.data(), frames, 2, 0, 48000), 10.0);
    EXPECT_NEAR(48000.0, double(frames), 2048.0);
}

TEST_F(QuickTime, ExtractionRefusesWhatItCannotMake)
{
    Movie movie = nullptr;
    ASSERT_EQ(noErr, openMovie(fixturePath("surround_51.mp4"), &movie));
    // Six channels described but a stereo layout: the two disagree.
    Extracted out = extract(movie, 6, 48000, kAudioChannelLayoutTag_Stereo);
    // extract expects both settings to be accepted, so the error comes from the first fill, and
    // fills stays empty.
    EXPECT_NE(noErr, out.failure);
    EXPECT_TRUE(out.fills.empty());

    MovieAudioExtractionRef session = nullptr;
    ASSERT_EQ(noErr, MovieAudioExtractionBegin(movie, 0, &session));
    AudioStreamBasicDescription format;
    // The output format can be read before one has been set; a session starts with 16-bit PCM. It
    // also serves as a valid base for the float variant below.
    ASSERT_EQ(noErr, MovieAudioExtractionGetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                                     kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                                     sizeof format, &format, nullptr));
    EXPECT_EQ(kAudioFormatLinearPCM, format.mFormatID);
    EXPECT_EQ(16u, format.mBitsPerChannel);
    AudioStreamBasicDescription floats = format;
    floats.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    floats.mBitsPerChannel = 32;
    // The sizes are kept consistent with 32-bit samples, so the refusal is due to the sample type
    // and not to figures that do not add up.
    floats.mBytesPerFrame = floats.mBytesPerPacket = 4 * floats.mChannelsPerFrame;
    EXPECT_NE(noErr, MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                                     kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                                     sizeof floats, &floats));
    // Half of the structure's 40 bytes, refused when setting just as a bad size is when reading.
    EXPECT_EQ(kQTPropertyBadValueSizeErr,
              MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                              kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, 20,
                                              &format));
    // A buffer list that does not match the output.
    AudioBufferList list;
    std::vector<uint8_t> block(4096);
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {3, UInt32(block.size()), block.data()};
    UInt32 frames = 1024, flags = 0;
    EXPECT_EQ(paramErr, MovieAudioExtractionFillBuffer(session, &frames, &list, &flags));
    EXPECT_EQ(paramErr, MovieAudioExtractionFillBuffer(session, &frames, nullptr, &flags));
    // The refusals above leave the session usable, so ending it still succeeds; the second End has
    // to recognise that it is gone.
    EXPECT_EQ(noErr, MovieAudioExtractionEnd(session));
    EXPECT_NE(noErr, MovieAudioExtractionEnd(session)) << "ended already";
    DisposeMovie(movie);
}

// --- Robustness ----------------------------------------------------------------

TEST_F(QuickTime, NullAndDisposedObjectsAreRefused)
{
    // First null is passed, then objects that were valid once. Lines without an expectation test
    // something too: they pass by returning.
    Rect rect;
    GetMovieNaturalBoundsRect(nullptr, &rect);
    EXPECT_NE(noErr, GetMoviesError());
    GetMovieBox(nullptr, &rect);
    GetMovieGWorld(nullptr, nullptr, nullptr);
    SetMovieGWorld(nullptr, nullptr, nullptr);
    EXPECT_EQ(0, GetMovieTimeScale(nullptr));
    SetMovieTimeValue(nullptr, 0);
    EXPECT_NE(noErr, UpdateMovie(nullptr));
    MoviesTask(nullptr, 0);
    // Starts at 5, so the -1 must have been written by the call. The stepping loops end on -1, so
    // a bad movie cannot keep them going.
    TimeValue t = 5;
    GetMovieNextInterestingTime(nullptr, nextTimeStep, 1, &kVideo, 0, 0, &t, nullptr);
    EXPECT_EQ(-1, t);
    EXPECT_EQ(nullptr, GetMovieIndTrackType(nullptr, 1, AudioMediaCharacteristic, movieTrackCharacteristic));
    EXPECT_EQ(nullptr, GetTrackMedia(nullptr));
    GetMediaSampleDescription(nullptr, 1, nullptr);
    EXPECT_NE(noErr, QTSoundDescriptionGetPropertyInfo(nullptr, kQTPropertyClass_SoundDescription,
                                                       kQTSoundDescriptionPropertyID_AudioChannelLayout, nullptr,
                                                       nullptr, nullptr));
    EXPECT_NE(noErr,
              QTSoundDescriptionGetProperty(nullptr, kQTPropertyClass_SoundDescription,
                                            kQTSoundDescriptionPropertyID_AudioChannelLayout, 32, &rect, nullptr));
    DisposeMovie(nullptr);
    DisposeGWorld(nullptr);
    EXPECT_EQ(nullptr, GetGWorldPixMap(nullptr));
    EXPECT_FALSE(LockPixels(nullptr));
    UnlockPixels(nullptr);
    EXPECT_EQ(nullptr, GetPixBaseAddr(nullptr));
    EXPECT_EQ(0, QTGetPixMapHandleRowBytes(nullptr));
    EXPECT_NE(noErr, QTNewGWorld(nullptr, k32ARGBPixelFormat, &rect, nullptr, nullptr, 0));
    GWorldPtr world = nullptr;
    // Height 0 with width 10: one empty side is enough to be refused.
    Rect empty = {0, 0, 0, 10};
    EXPECT_NE(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &empty, nullptr, nullptr, 0));
    Rect bounds = {0, 0, 10, 10};
    EXPECT_NE(noErr, QTNewGWorld(&world, 24, &bounds, nullptr, nullptr, 0)) << "only 32-bit ARGB";
    MovieAudioExtractionRef session = nullptr;
    EXPECT_NE(noErr, MovieAudioExtractionBegin(nullptr, 0, &session));
    EXPECT_NE(noErr, MovieAudioExtractionEnd(nullptr));
    UInt32 frames = 1024, flags = 0;
    EXPECT_NE(noErr, MovieAudioExtractionFillBuffer(nullptr, &frames, nullptr, &flags));
    DisposeHandle(nullptr);
    CFRelease(nullptr);

    // Disposed objects are refused the same way.
    Movie movie = nullptr;
    ASSERT_EQ(noErr, openMovie(fixturePath("basic.mp4"), &movie));
    // Taken while the movie is valid. A track has no dispose call of its own here; it ends with
    // its movie, and GetTrackMedia must then answer null.
    Track track = GetMovieIndTrackType(movie, 1, AudioMediaCharacteristic, movieTrackCharacteristic);
    ASSERT_NE(nullptr, track);
    DisposeMovie(movie);
    EXPECT_EQ(0, GetMovieTimeScale(movie));
    EXPECT_EQ(nullptr, GetTrackMedia(track));
    // A second dispose is an error, unlike a first one that comes after ExitMovies, which leaves
    // noErr.
    DisposeMovie(movie);
    EXPECT_NE(noErr, GetMoviesError());
    ASSERT_EQ(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    // The pixel map belongs to the GWorld. Fetched while that lives, it goes dead with it: locking
    // then fails and the address is null.
    PixMapHandle map = GetGWorldPixMap(world);
    DisposeGWorld(world);
    EXPECT_FALSE(LockPixels(map));
    EXPECT_EQ(nullptr, GetPixBaseAddr(map));
}

TEST_F(QuickTime, HandlesHoldTheirSize)
{
    // A handle points to a pointer to the block. h stays the same when the block is resized while
    // *h may change, so the block is reached through *h anew after SetHandleSize.
    Handle h = NewHandle(0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, GetHandleSize(h));
    SetHandleSize(h, 100);
    EXPECT_EQ(noErr, MemError());
    EXPECT_EQ(100, GetHandleSize(h));
    std::memset(*h, 7, 100);
    SetHandleSize(h, 200);
    // Byte 99 is the last of the old 100 and keeps its 7; byte 150 lies in the added part, which
    // reads as 0.
    EXPECT_EQ(7, (*h)[99]);
    EXPECT_EQ(0, (*h)[150]);
    DisposeHandle(h);
    // An empty handle has size 0 as well, so it is MemError that tells a disposed one apart.
    EXPECT_EQ(0, GetHandleSize(h));
    EXPECT_NE(noErr, MemError());
}

} // namespace
