// The movie configuration dialog in a real window: what it shows for given
// options, what Apply writes back, that any other close writes nothing, and
// the Rescale check box switching the three rescale controls.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "core/optionranges.h"
#include "gui/movieconfigdlg.h"
#include "guitest.h"

namespace {

using Dlg = MovieConfigDlg;

// Looks a control up by id anywhere below the dialog, so controls on a notebook page that isn't
// selected are found too. A missing control or one of another class is recorded as a failure and
// gives null; the test runs on, because gtest's ASSERT macros can't be used in a function that
// returns a value. Callers that must stop there check the result themselves.
template <typename T>
T* control(wxWindow* dialog, int id)
{
    wxWindow* window = dialog->FindWindow(id);
    EXPECT_NE(window, nullptr) << "no control " << id;
    T* typed = wxDynamicCast(window, T);
    // wxDynamicCast gives null for a null window as well as for the wrong class, so a missing
    // control fails here a second time. The class name is asked for only when there is a window.
    EXPECT_NE(typed, nullptr) << "control " << id << " is a "
                              << (window ? window->GetClassInfo()->GetClassName() : L"");
    return typed;
}

// What the dialog shows: the selected texts, positions and values, and
// whether the three rescale controls can be used.
struct Shown {
    std::string channels;
    std::string sampleRate;
    // -1 lies below the range of each of these controls (the slider starts at 0, the bit rate at
    // 1000, the sizes at 128), so a field nobody filled can't pass for a reading.
    int slider = -1;
    int bitrate = -1;
    std::string quality;
    bool rescale = false;
    std::string algorithm;
    int width = -1;
    int height = -1;
    // These three are filled only from a real dialog. In an expected Shown they stay false and are
    // not read: expectShown derives what they should be from rescale.
    bool algorithmEnabled = false;
    bool widthEnabled = false;
    bool heightEnabled = false;
};

// Takes a snapshot of both pages. The enabled states settle only at idle time, so
// rescaleControlsFollowCheckBox has to succeed first; the other readings don't depend on it.
Shown shownBy(wxWindow* dialog)
{
    Shown shown;
    shown.channels = control<wxChoice>(dialog, Dlg::ID_CHOICE_AUDIO_CHANNELS)->GetStringSelection().ToStdString();
    shown.sampleRate = control<wxChoice>(dialog, Dlg::ID_CHOICE_AUDIO_SAMPLERATE)->GetStringSelection().ToStdString();
    shown.slider = control<wxSlider>(dialog, Dlg::ID_SLIDER_AUDIO_QUALITY)->GetValue();
    shown.bitrate = control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_BITRATE)->GetValue();
    shown.quality = control<wxChoice>(dialog, Dlg::ID_CHOICE_VIDEO_QUALITY)->GetStringSelection().ToStdString();
    shown.rescale = control<wxCheckBox>(dialog, Dlg::ID_CHECKBOX_VIDEO_RESCALE)->GetValue();
    auto* algorithm = control<wxChoice>(dialog, Dlg::ID_CHOICE_VIDEO_RESCALE_ALGORITHM);
    shown.algorithm = algorithm->GetStringSelection().ToStdString();
    auto* width = control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_RESCALE_WIDTH);
    auto* height = control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_RESCALE_HEIGHT);
    shown.width = width->GetValue();
    shown.height = height->GetValue();
    shown.algorithmEnabled = algorithm->IsEnabled();
    shown.widthEnabled = width->IsEnabled();
    shown.heightEnabled = height->IsEnabled();
    return shown;
}

// Each field is compared on its own with EXPECT, so one run names all the fields that differ.
void expectShown(const Shown& actual, const Shown& expected)
{
    EXPECT_EQ(actual.channels, expected.channels);
    EXPECT_EQ(actual.sampleRate, expected.sampleRate);
    EXPECT_EQ(actual.slider, expected.slider);
    EXPECT_EQ(actual.bitrate, expected.bitrate);
    EXPECT_EQ(actual.quality, expected.quality);
    EXPECT_EQ(actual.rescale, expected.rescale);
    EXPECT_EQ(actual.algorithm, expected.algorithm);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    // Compared with expected.rescale, not with the flag of the same name: all three controls must
    // be usable exactly when the box is checked.
    EXPECT_EQ(actual.algorithmEnabled, expected.rescale);
    EXPECT_EQ(actual.widthEnabled, expected.rescale);
    EXPECT_EQ(actual.heightEnabled, expected.rescale);
}

// Includes the path, which the dialog has no control for, so a write that disturbed it would show
// here.
void expectOptions(const encodeOptions& actual, const encodeOptions& expected)
{
    EXPECT_EQ(actual.path, expected.path);
    EXPECT_EQ(actual.channels, expected.channels);
    EXPECT_EQ(actual.sampleRate, expected.sampleRate);
    EXPECT_EQ(actual.audioQuality, expected.audioQuality); // exact: 32-bit float both ways
    EXPECT_EQ(actual.bitrate, expected.bitrate);
    EXPECT_EQ(actual.quality, expected.quality);
    EXPECT_EQ(actual.rescale, expected.rescale);
    EXPECT_EQ(actual.rescaleAlg, expected.rescaleAlg);
    EXPECT_EQ(actual.rescaleWidth, expected.rescaleWidth);
    EXPECT_EQ(actual.rescaleHeight, expected.rescaleHeight);
}

// The update-UI rules run at idle time: wait until the three rescale
// controls follow the check box.
bool rescaleControlsFollowCheckBox(wxWindow* dialog)
{
    // The check box is read again on each poll, so the wait serves for both states. It only asks
    // that box and controls agree: right after a click that is not yet handled they still agree on
    // the old state, so a caller that clicked must first wait for the box itself.
    return waitFor([dialog] {
        const bool checked = control<wxCheckBox>(dialog, Dlg::ID_CHECKBOX_VIDEO_RESCALE)->GetValue();
        return control<wxChoice>(dialog, Dlg::ID_CHOICE_VIDEO_RESCALE_ALGORITHM)->IsEnabled() == checked &&
               control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_RESCALE_WIDTH)->IsEnabled() == checked &&
               control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_RESCALE_HEIGHT)->IsEnabled() == checked;
    });
}

// Opens the dialog on `options` as the batch view does, records what it
// shows, runs `edit` on it, then ends it with a real click on Apply.
struct Session {
    Shown opened;
    int result = 0;
};

// The dialog works on the caller's options object, so what Apply wrote is read from `options`
// after the return, while the Session holds what was shown before any edit. A null `edit` applies
// the dialog untouched, and an empty `screenshot` saves no pictures.
Session openAndApply(const std::shared_ptr<encodeOptions>& options,
                     const std::function<void(MovieConfigDlg*)>& edit = nullptr,
                     const wxString& screenshot = wxString())
{
    Session session;
    auto* dialog = new MovieConfigDlg(options, testFrame(), "Movie Config", wxDefaultPosition, wxSize(400, 300));
    session.result = runModal(dialog, [&] {
        // Must come before the snapshot: read too early, the rescale controls could still have the
        // enabled state they were created with.
        EXPECT_TRUE(rescaleControlsFollowCheckBox(dialog));
        // Taken before the page is switched and before `edit` runs, so it holds only what the
        // options produced.
        session.opened = shownBy(dialog);
        if (!screenshot.empty()) {
            EXPECT_FALSE(saveScreenshot(dialog, screenshot + "_audio").empty());
            // Page 0 is Audio and page 1 is Video. The dialog stays on Video afterwards, so Apply
            // is clicked with that page in front.
            control<wxNotebook>(dialog, Dlg::ID_NOTEBOOK)->SetSelection(1);
            EXPECT_FALSE(saveScreenshot(dialog, screenshot + "_video").empty());
        }
        if (edit)
            edit(dialog);
        clickOn(control<wxButton>(dialog, Dlg::ID_BUTTON_APPLY));
    });
    // Ending the modal loop only hides a dialog. Destroy is the wxWidgets way to delete a
    // top-level window, as it lets events still queued for it be dealt with first.
    dialog->Destroy();
    return session;
}

// Makes the options the way a job gets them, with fillEncodeOptions working from the movie's info,
// here a path and a single video track of the given size. The job is deleted on return; the shared
// pointer keeps the options alive.
std::shared_ptr<encodeOptions> addedMovieOptions(int width, int height)
{
    std::unique_ptr<batchJob> job(newBatchJob());
    job->info->path = "/films/clip.mp4";
    videoTrackInfo video;
    video.width = width;
    video.height = height;
    job->info->videoTracks.push_back(video);
    fillEncodeOptions(job.get());
    return job->options;
}

} // namespace

TEST(MovieConfigDlg, DefaultsOfAnAddedMovieOpenAsTheyAreAndApplyWritesThemBack)
{
    auto options = addedMovieOptions(640, 360);
    // A copy by value is needed, because Apply writes into the very object `options` points to.
    const encodeOptions before = *options;

    const Session session = openAndApply(options, nullptr, "movieconfigdlg");

    Shown expected;
    expected.channels = "2";
    expected.sampleRate = "48000";
    // Position p stands for quality p / 10 - 0.1, so 6 is 0.5.
    expected.slider = 6;
    expected.bitrate = 5000;
    expected.quality = "Balanced";
    expected.rescale = false;
    expected.algorithm = "Fast Bilinear";
    // The sizes come from the movie's video track and are shown even though rescaling is off and
    // their controls are disabled.
    expected.width = 640;
    expected.height = 360;
    expectShown(session.opened, expected);
    EXPECT_EQ(session.result, wxID_OK);
    // The quality is compared exactly, so going from float to slider position and back must give
    // the identical float.
    expectOptions(*options, before);
}

// Options a batch list file can bring, and what the dialog makes of them.
struct RoundTrip {
    // Reported through SCOPED_TRACE, so a failure tells which row it belongs to.
    const char* name;
    encodeOptions in;
    Shown shown;
    encodeOptions out; // written by Apply without touching a control
};

// A valid starting point to which each row makes its own change. The path is set so that its
// survival can be checked, and 320x240 lies inside the size controls' range, so it isn't altered
// unless a row asks for it.
encodeOptions withOptions(const std::function<void(encodeOptions&)>& change)
{
    encodeOptions options;
    options.path = "/films/out.kvc";
    options.rescaleWidth = 320;
    options.rescaleHeight = 240;
    change(options);
    return options;
}

// The counterpart of withOptions: what the dialog shows for those options before a row's change.
// The two must be kept in step, for instance both with 320x240.
Shown withShown(const std::function<void(Shown&)>& change)
{
    Shown shown;
    shown.channels = "2";
    shown.sampleRate = "48000";
    shown.slider = 6;
    shown.bitrate = 5000;
    shown.quality = "Balanced";
    shown.algorithm = "Fast Bilinear";
    shown.width = 320;
    shown.height = 240;
    change(shown);
    return shown;
}

TEST(MovieConfigDlg, OptionsOpenAsTheTableSaysAndApplyWritesWhatIsShown)
{
    // Where a value has no item, the fallback isn't always the default: 3 channels select "1",
    // though the default is "2", and 32000 Hz selects 22050. Apply then stores the fallback, so
    // opening and applying such options changes them even if nobody touches a control.
    const RoundTrip cases[] = {
        {"32000 Hz is not offered: the first rate", withOptions([](encodeOptions& o) { o.sampleRate = 32000; }),
         withShown([](Shown& s) { s.sampleRate = "22050"; }),
         withOptions([](encodeOptions& o) { o.sampleRate = 22050; })},
        {"quality Fast is not offered: Balanced", withOptions([](encodeOptions& o) { o.quality = QUALITY_FAST; }),
         withShown([](Shown&) {}), withOptions([](encodeOptions& o) { o.quality = QUALITY_BALANCED; })},
        {"quality Best is not offered: Balanced", withOptions([](encodeOptions& o) { o.quality = QUALITY_BEST; }),
         withShown([](Shown&) {}), withOptions([](encodeOptions& o) { o.quality = QUALITY_BALANCED; })},
        {"rescale code 8 is X", withOptions([](encodeOptions& o) { o.rescaleAlg = 8; }),
         withShown([](Shown& s) { s.algorithm = "X"; }), withOptions([](encodeOptions& o) { o.rescaleAlg = 8; })},
        {"unknown rescale code: Fast Bilinear", withOptions([](encodeOptions& o) { o.rescaleAlg = 3; }),
         withShown([](Shown&) {}), withOptions([](encodeOptions& o) { o.rescaleAlg = 1; })},
        {"three channels are not offered: the first item", withOptions([](encodeOptions& o) { o.channels = 3; }),
         withShown([](Shown& s) { s.channels = "1"; }), withOptions([](encodeOptions& o) { o.channels = 1; })},
        {"every field away from its default", withOptions([](encodeOptions& o) {
             o.channels = 1;
             o.sampleRate = 44100;
             // (0.9 + 0.1) * 10 = 10, the slider position expected below.
             o.audioQuality = 0.9f;
             o.bitrate = 7250;
             o.rescale = true;
             // The codes used in these tests are 1 shifted left by the item's place in the list:
             // the first item is 1, Lanczos in place 9 is 512 and Spline in place 10 is 1024. A
             // code such as 3 matches no item.
             o.rescaleAlg = 1024;
             o.rescaleWidth = 1280;
             // The highest size the control takes, so it must come through unchanged.
             o.rescaleHeight = 4096;
         }),
         withShown([](Shown& s) {
             s.channels = "1";
             s.sampleRate = "44100";
             s.slider = 10;
             s.bitrate = 7250;
             s.rescale = true;
             s.algorithm = "Spline";
             s.width = 1280;
             s.height = 4096;
         }),
         withOptions([](encodeOptions& o) {
             o.channels = 1;
             o.sampleRate = 44100;
             // Written as the calculation from the slider position, in float, because
             // expectOptions compares exactly and a decimal literal could differ in the last bit.
             o.audioQuality = 10 / 10.0f - 0.1f;
             o.bitrate = 7250;
             o.rescale = true;
             o.rescaleAlg = 1024;
             o.rescaleWidth = 1280;
             o.rescaleHeight = 4096;
         })},
        {"quality 0.5 is position 6, -0.1 is 0, 1.0 is 11 (here -0.1)",
         withOptions([](encodeOptions& o) { o.audioQuality = -0.1f; }), withShown([](Shown& s) { s.slider = 0; }),
         withOptions([](encodeOptions& o) { o.audioQuality = 0 / 10.0f - 0.1f; })},
        {"quality 1.0 is position 11", withOptions([](encodeOptions& o) { o.audioQuality = 1.0f; }),
         withShown([](Shown& s) { s.slider = 11; }),
         withOptions([](encodeOptions& o) { o.audioQuality = 11 / 10.0f - 0.1f; })},
        {"sizes and bit rate outside the controls' ranges are clamped by them", withOptions([](encodeOptions& o) {
             o.bitrate = 0;
             o.rescaleWidth = 0;
             o.rescaleHeight = 100000;
             // By the formula this would be position 71; the slider ends at 11, which is written
             // back as 11 / 10 - 0.1 = 1.0.
             o.audioQuality = 7.0f;
         }),
         withShown([](Shown& s) {
             s.bitrate = 1000;
             s.width = 128;
             s.height = 4096;
             s.slider = 11;
         }),
         withOptions([](encodeOptions& o) {
             // Apply stores what the controls hold, so the values outside the ranges are replaced
             // by the nearest limit: 0 becomes 1000 or 128, and 100000 becomes 4096.
             o.bitrate = 1000;
             o.rescaleWidth = 128;
             o.rescaleHeight = 4096;
             o.audioQuality = 11 / 10.0f - 0.1f;
         })},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on its own copy, since Apply writes through the pointer and the table
        // must stay as it is.
        auto options = std::make_shared<encodeOptions>(c.in);
        const Session session = openAndApply(options);
        expectShown(session.opened, c.shown);
        EXPECT_EQ(session.result, wxID_OK);
        expectOptions(*options, c.out);
    }
}

TEST(MovieConfigDlg, EverySliderPositionRoundTrips)
{
    // Each dialog opens on what the previous Apply wrote: the position set
    // there must come back, and the next position is then written.
    auto options = std::make_shared<encodeOptions>();
    // Default options have quality 0.5, which opens at position 6.
    int previous = 6;
    // Thirteen passes for twelve positions: what one pass writes is seen only when the next opens.
    // Position 11 is written in pass 11 and checked in pass 12, which itself writes 12 % 12 = 0.
    for (int position = 0; position <= 12; ++position) {
        SCOPED_TRACE(position);
        const int next = position % 12;
        const Session session = openAndApply(options, [next](MovieConfigDlg* dialog) {
            // Setting the value from code sends no slider event, so the new position reaches the
            // options only if Apply reads the slider itself.
            control<wxSlider>(dialog, Dlg::ID_SLIDER_AUDIO_QUALITY)->SetValue(next);
        });
        EXPECT_EQ(session.opened.slider, previous);
        EXPECT_EQ(options->audioQuality, float(next) / 10.0f - 0.1f);
        // Checks the formula apart from float rounding: position 7 must give about 0.6. The
        // tolerance is needed because tenths have no exact binary form.
        EXPECT_NEAR(options->audioQuality, next * 0.1 - 0.1, 1e-6);
        previous = next;
    }
}

// Changes a user makes in every control of the dialog.
void editEverything(MovieConfigDlg* dialog)
{
    // Each value set here differs from what addedMovieOptions(640, 360) opens with, so a control
    // that Apply ignored, or a write after a cancel, would show. The video quality is left alone,
    // since Balanced is its only item.
    control<wxChoice>(dialog, Dlg::ID_CHOICE_AUDIO_CHANNELS)->SetStringSelection("1");
    control<wxChoice>(dialog, Dlg::ID_CHOICE_AUDIO_SAMPLERATE)->SetStringSelection("44100");
    control<wxSlider>(dialog, Dlg::ID_SLIDER_AUDIO_QUALITY)->SetValue(3);
    // The check box is clicked with the real pointer, so its page has to be in front and painted
    // first.
    control<wxNotebook>(dialog, Dlg::ID_NOTEBOOK)->SetSelection(1);
    EXPECT_TRUE(showAndPaint(dialog));
    control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_BITRATE)->SetValue(9000);
    auto* rescale = control<wxCheckBox>(dialog, Dlg::ID_CHECKBOX_VIDEO_RESCALE);
    // The click toggles, so this expects options with rescale off; with it on, the click would
    // clear the box and the wait below would fail.
    clickOn(rescale);
    EXPECT_TRUE(waitFor([rescale] { return rescale->GetValue(); }));
    // A user can reach the three controls only once they are enabled, so they are set after this
    // wait.
    EXPECT_TRUE(rescaleControlsFollowCheckBox(dialog));
    control<wxChoice>(dialog, Dlg::ID_CHOICE_VIDEO_RESCALE_ALGORITHM)->SetStringSelection("Lanczos");
    control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_RESCALE_WIDTH)->SetValue(1920);
    control<wxSpinCtrl>(dialog, Dlg::ID_SPINCTRL_VIDEO_RESCALE_HEIGHT)->SetValue(1080);
}

TEST(MovieConfigDlg, ApplyWritesWhatTheUserSetAndLeavesThePathAlone)
{
    auto options = addedMovieOptions(640, 360);
    const Session session = openAndApply(options, editEverything);
    EXPECT_EQ(session.result, wxID_OK);

    // Built afresh, because `options` has already been overwritten by Apply. Only the fields
    // edited are then changed, so the path and the video quality must still be those of an added
    // movie.
    encodeOptions expected = *addedMovieOptions(640, 360);
    expected.channels = 1;
    expected.sampleRate = 44100;
    // Slider position 3, which is quality 0.2.
    expected.audioQuality = 3 / 10.0f - 0.1f;
    expected.bitrate = 9000;
    expected.rescale = true;
    expected.rescaleAlg = 512;
    expected.rescaleWidth = 1920;
    expected.rescaleHeight = 1080;
    expectOptions(*options, expected);
}

TEST(MovieConfigDlg, ClosingWithoutApplyChangesNothing)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        auto options = addedMovieOptions(640, 360);
        const encodeOptions before = *options;
        auto* dialog = new MovieConfigDlg(options, testFrame(), "Movie Config", wxDefaultPosition, wxSize(400, 300));
        const int result = runModal(dialog, [dialog, escape] {
            // Everything is edited first, so that a write on either way of closing would make the
            // options differ from `before`.
            editEverything(dialog);
            // What the close box does, and Escape as the close box.
            if (escape)
                wxUIActionSimulator().Char(WXK_ESCAPE);
            else
                dialog->Close();
        });
        dialog->Destroy();
        EXPECT_EQ(result, wxID_CANCEL);
        expectOptions(*options, before);
    }
}

TEST(MovieConfigDlg, RescaleCheckBoxSwitchesTheThreeRescaleControls)
{
    auto options = addedMovieOptions(640, 360);
    auto* dialog = new MovieConfigDlg(options, testFrame(), "Movie Config", wxDefaultPosition, wxSize(400, 300));
    runModal(dialog, [dialog] {
        control<wxNotebook>(dialog, Dlg::ID_NOTEBOOK)->SetSelection(1);
        EXPECT_TRUE(showAndPaint(dialog));
        auto* rescale = control<wxCheckBox>(dialog, Dlg::ID_CHECKBOX_VIDEO_RESCALE);
        auto* algorithm = control<wxChoice>(dialog, Dlg::ID_CHOICE_VIDEO_RESCALE_ALGORITHM);
        // The box starts unchecked, as an added movie has rescale off, so three clicks give on,
        // off, on. The controls are thus seen being disabled again and not just enabled once.
        for (bool checked : {true, false, true}) {
            SCOPED_TRACE(checked);
            clickOn(rescale);
            // Waited for before the controls are compared with the box: until the click is
            // handled, the old states agree with each other and the check below would pass at
            // once.
            EXPECT_TRUE(waitFor([&] { return rescale->GetValue() == checked; }));
            EXPECT_TRUE(waitFor([&] { return algorithm->IsEnabled() == checked; }));
            EXPECT_TRUE(rescaleControlsFollowCheckBox(dialog));
        }
        EXPECT_FALSE(saveScreenshot(dialog, "movieconfigdlg_rescale").empty());
        dialog->Close();
    });
    dialog->Destroy();
    // The box was left checked, but the dialog was closed without Apply.
    EXPECT_FALSE(options->rescale);
}

TEST(MovieConfigDlg, ControlsCarryTheirIdsTextsRangesAndTooltips)
{
    auto options = addedMovieOptions(640, 360);
    // This dialog is never shown, so it can live on the stack, and the values checked below are
    // those its controls were created with.
    MovieConfigDlg dialog(options, testFrame(), "Movie Config", wxDefaultPosition, wxSize(400, 300));
    // The ids are written as numbers here, not with the dialog's constants, so that renumbering a
    // constant fails the test.
    EXPECT_EQ(dialog.GetId(), 10000);
    EXPECT_EQ(dialog.GetTitle(), "Movie Config");
    EXPECT_TRUE(dialog.HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_STREQ(dialog.GetClassInfo()->GetClassName(), L"MovieConfigDlg");

    auto* notebook = control<wxNotebook>(&dialog, 10004);
    // An ASSERT, since the lines below index pages 0 and 1.
    ASSERT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetPageText(0), "Audio");
    EXPECT_EQ(notebook->GetPageText(1), "Video");
    EXPECT_EQ(notebook->GetPage(0)->GetId(), 10001);
    EXPECT_EQ(notebook->GetPage(1)->GetId(), 10002);

    struct Choice {
        int id;
        std::vector<wxString> items;
        wxString selected;
        wxString tooltip;
    };
    const Choice choices[] = {
        {10005, {"VBR"}, "VBR", "The method to use to compress the audio track."},
        {10009, {"1", "2"}, "2", "How many channels to use in the audio track."},
        {10010, {"22050", "44100", "48000"}, "48000", "The sample rate of the audio track."},
        {10006, {"1"}, "1", "The method to use to compress the video track."},
        {10016,
         {"Balanced"},
         "Balanced",
         "The quality of the video track. 'Fast' encodes faster but has worse quality. 'Best' encodes slower but "
         "has the best quality. 'Balanced' is a trade-off between the two."},
        {10013,
         {"Fast Bilinear", "Bilinear", "Bicubic", "X", "Point", "Area", "Bicublin", "Gauss", "Sinc", "Lanczos",
          "Spline"},
         "Fast Bilinear",
         "The rescale algorithm to use when rescaling incoming frames."},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.id);
        auto* choice = control<wxChoice>(&dialog, c.id);
        ASSERT_NE(choice, nullptr);
        const wxArrayString items = choice->GetStrings();
        EXPECT_EQ(std::vector<wxString>(items.begin(), items.end()), c.items);
        EXPECT_EQ(choice->GetStringSelection(), c.selected);
        EXPECT_EQ(choice->GetToolTipText(), c.tooltip);
    }
    // The numbers offered are those the job check and kilnenc take.
    const OptionRanges& offered = optionRanges();
    // The texts were compared with literals above and are compared with the core's lists here, so
    // a change to only one of the two sides is noticed.
    for (const auto& [id, values] :
         {std::make_pair(10009, offered.channels), std::make_pair(10010, offered.sampleRates)}) {
        std::vector<wxString> numbers;
        for (int32_t value : values)
            numbers.push_back(wxString::Format("%d", value));
        const wxArrayString items = control<wxChoice>(&dialog, id)->GetStrings();
        EXPECT_EQ(std::vector<wxString>(items.begin(), items.end()), numbers) << id;
    }

    struct Range {
        int id;
        int min, max, value;
        wxString tooltip;
        // The range from the core, checked beside the literal min and max for the same reason as
        // the choices' numbers.
        WholeRange offered;
    };
    const Range spins[] = {
        {10017, 1000, 10000, 1000, "The bitrate of the video track in kbps.", offered.bitrate},
        {10007, 128, 4096, 128, "The width to rescale the incoming frames to.", offered.rescaleSide},
        {10014, 128, 4096, 128, "The height to scale the incoming frames to.", offered.rescaleSide},
    };
    for (const Range& r : spins) {
        SCOPED_TRACE(r.id);
        auto* spin = control<wxSpinCtrl>(&dialog, r.id);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->GetMin(), r.min);
        EXPECT_EQ(spin->GetMax(), r.max);
        EXPECT_EQ(spin->GetMin(), r.offered.lowest);
        EXPECT_EQ(spin->GetMax(), r.offered.highest);
        EXPECT_EQ(spin->GetValue(), r.value); // before the options are copied in
        EXPECT_TRUE(spin->HasFlag(wxSP_ARROW_KEYS));
        EXPECT_EQ(spin->GetToolTipText(), r.tooltip);
    }
    auto* slider = control<wxSlider>(&dialog, 10011);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetMin(), 0);
    EXPECT_EQ(slider->GetMax(), 11);
    // Ties the slider's end to the core's own count of positions; position 11 is quality 1.0.
    EXPECT_EQ(slider->GetMax(), offered.audioQuality.lastPosition());
    EXPECT_EQ(slider->GetValue(), 6);
    EXPECT_TRUE(slider->HasFlag(wxSL_HORIZONTAL));
    EXPECT_EQ(slider->GetToolTipText(), "The audio quality to use for the audio track. Balanced by default.");

    auto* rescale = control<wxCheckBox>(&dialog, 10012);
    ASSERT_NE(rescale, nullptr);
    EXPECT_EQ(rescale->GetLabel(), "Rescale");
    EXPECT_FALSE(rescale->GetValue());
    EXPECT_EQ(rescale->GetToolTipText(),
              "Whether to rescale the incoming frames to a specified size for the video track.");
    auto* apply = control<wxButton>(&dialog, 10003);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->GetLabel(), "Apply");

    // The labels of each page, top to bottom.
    const auto labelsOf = [](wxWindow* parent) {
        std::vector<wxString> labels;
        // A std::function, because the lambda has to call itself by name. It walks depth first in
        // the order the children were created, so a static box comes before the labels inside it.
        std::function<void(wxWindow*)> collect = [&](wxWindow* window) {
            for (wxWindow* child : window->GetChildren()) {
                if (child->IsKindOf(wxCLASSINFO(wxStaticText)) || child->IsKindOf(wxCLASSINFO(wxStaticBox)))
                    labels.push_back(child->GetLabel());
                collect(child);
            }
        };
        collect(parent);
        return labels;
    };
    // The slider's quality beside it (position 6).
    EXPECT_EQ(labelsOf(notebook->GetPage(0)),
              (std::vector<wxString>{"Method:", "Channels:", "Sample Rate:", "Quality:", "0.5"}));
    EXPECT_EQ(labelsOf(notebook->GetPage(1)), (std::vector<wxString>{"Method:", "Max bitrate (kbps):", "Quality:",
                                                                     "Re-scale", "Algorithm:", "Width:", "Height:"}));
}

TEST(MovieConfigDlg, ApplyHasTheFocusSoEnterAppliesAsWell)
{
    // 32000 Hz has no item, so Apply is bound to change it to 22050. That makes it visible that
    // Enter really applied and didn't just close the dialog.
    auto options = std::make_shared<encodeOptions>(withOptions([](encodeOptions& o) { o.sampleRate = 32000; }));
    auto* dialog = new MovieConfigDlg(options, testFrame(), "Movie Config", wxDefaultPosition, wxSize(400, 300));
    wxWindow* focused = nullptr;
    const int result = runModal(dialog, [&] {
        // Read before the key is sent, as Enter ends the dialog and the focus moves on.
        focused = wxWindow::FindFocus();
        EXPECT_EQ(dialog->GetDefaultItem(), dialog->FindWindow(Dlg::ID_BUTTON_APPLY));
        wxUIActionSimulator().Char(WXK_RETURN);
    });
    // Has to come before Destroy, because the button is looked up in the dialog.
    EXPECT_EQ(focused, dialog->FindWindow(Dlg::ID_BUTTON_APPLY));
    dialog->Destroy();
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(options->sampleRate, 22050);
}

TEST(MovieConfigDlg, WithoutOptionsItAssertsAndApplyWritesNothing)
{
    // Set up before the dialog is made, so that an assertion raised as early as the constructor is
    // collected too.
    ExpectedAsserts expected;
    auto* dialog = new MovieConfigDlg(nullptr, testFrame(), "Movie Config", wxDefaultPosition, wxSize(400, 300));
    const int result = runModal(dialog, [dialog] { clickOn(control<wxButton>(dialog, Dlg::ID_BUTTON_APPLY)); });
    dialog->Destroy();
    EXPECT_EQ(result, wxID_OK);
    ASSERT_FALSE(expected.messages.empty());
    // The first message is the text of the failed condition, so it has to name the missing options
    // and not some later consequence.
    EXPECT_EQ(expected.messages[0], "m_options");
}
