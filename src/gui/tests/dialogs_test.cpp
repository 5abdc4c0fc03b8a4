// The preferences, requirements and About dialogs, shown modally in a real
// X server and clicked with the toolkit's input simulator.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <vorbis/codec.h>
#include <vpx/vpx_codec.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/regex.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/uiaction.h>
#include <wx/stattext.h>
#include <wx/utils.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "gui/aboutdlg.h"
#include "gui/prefsdlg.h"
#include "gui/requirementsdlg.h"
#include "gui/resources.h"
#include "gui/settings.h"
#include "guitest.h"
#include "settingstest.h"

namespace {

// Clicks a check box and waits until it shows the new state.
void toggle(wxCheckBox* box)
{
    // The value is read before the click because the wait ends on a change from it, whichever way
    // the box went. The same helper can therefore tick a box and untick it again.
    const bool before = box->GetValue();
    clickOn(box);
    EXPECT_TRUE(waitFor([box, before] { return box->GetValue() != before; })) << box->GetLabel();
}

// Each test gets its own fixture object, and so its own m_config, which is constructed before
// SetUp() runs. The Settings instance is shared by all tests in the process, which is why SetUp()
// loads it afresh instead of relying on what an earlier test left there.
class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        Settings::instance().load(); // defaults: the folders are empty
    }
    TempConfig m_config;
};

TEST_F(DialogTest, PreferencesShowAndChangeTheSettings)
{
    // The two rows are opposites, so each box is seen both ticked and unticked and is changed in
    // both directions, and each way of ending the dialog is used once.
    struct {
        bool clearLog, showRequire;
        bool escape; // ended with Escape, else with the close box
    } starts[] = {{false, true, false}, {true, false, true}};
    for (const auto& start : starts) {
        SCOPED_TRACE(testing::Message() << "clearLog " << start.clearLog << ", showRequire " << start.showRequire);
        Settings& settings = Settings::instance();
        // Set before the dialog is constructed, as its boxes are expected to open showing these
        // values.
        settings.clearLog = start.clearLog;
        settings.showRequire = start.showRequire;

        auto* dialog =
            new PrefsDlg(testFrame(), PrefsDlg::ID_PREFSDLG, _("Preferences"), wxDefaultPosition, wxSize(400, 300));
        // The lambda drives the dialog while runModal() shows it, and must end it by its last
        // step. It captures by reference, which holds because the call returns only after the
        // dialog has ended.
        const int result = runModal(dialog, [&] {
            EXPECT_EQ(dialog->m_clearLog->GetValue(), start.clearLog);
            EXPECT_EQ(dialog->m_showRequire->GetValue(), start.showRequire);

            // Each click changes the setting at once.
            toggle(dialog->m_clearLog);
            EXPECT_EQ(settings.clearLog, !start.clearLog);
            // The other setting must still have its starting value here. Two boxes wired to each
            // other's settings would otherwise pass unnoticed.
            EXPECT_EQ(settings.showRequire, start.showRequire);
            toggle(dialog->m_showRequire);
            EXPECT_EQ(settings.showRequire, !start.showRequire);

            // No buttons: the close box ends it, and Escape as the close box.
            if (start.escape)
                wxUIActionSimulator().Char(WXK_ESCAPE);
            else
                dialog->Close();
        });
        dialog->Destroy();
        EXPECT_EQ(result, wxID_CANCEL);
        // Ending with wxID_CANCEL does not roll anything back: what the clicks stored is still
        // there after the dialog has closed.
        EXPECT_EQ(settings.clearLog, !start.clearLog);
        EXPECT_EQ(settings.showRequire, !start.showRequire);
    }
}

// The language choice: the stored language shown, the one chosen stored
// (for the next start), the system's as an empty code.
TEST_F(DialogTest, PreferencesLanguageChoice)
{
    // Each row picks the language the next one starts from: the first opens on an empty code,
    // picks "Deutsch" and expects "de", and the second opens on "de". The last row returns to the
    // empty code, so each of the five items is both shown and picked once.
    struct {
        const char* stored;
        const char* shown;
        const char* chosen; // the item picked
        const char* storedAfter;
    } cases[] = {
        {"", "System language", "Deutsch", "de"},      {"de", "Deutsch", "Fran\u00e7ais", "fr"},
        {"fr", "Fran\u00e7ais", "Espa\u00f1ol", "es"}, {"es", "Espa\u00f1ol", "English", "en"},
        {"en", "English", "System language", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Settings& settings = Settings::instance();
        settings.language = c.stored;
        auto* dialog = new PrefsDlg(testFrame());
        runModal(dialog, [&] {
            wxChoice* choice = dialog->m_language;
            // The names with accents are narrow UTF-8 strings, so they are decoded explicitly; the
            // implicit conversion would depend on the locale.
            EXPECT_EQ(choice->GetStringSelection(), wxString::FromUTF8(c.shown));
            const int item = choice->FindString(wxString::FromUTF8(c.chosen));
            ASSERT_NE(item, wxNOT_FOUND);
            // As a pick from the list does: the selection, then its event.
            choice->SetSelection(item);
            // SetSelection() sends no event, so without this one no handler would run and the
            // setting would keep its old code. ProcessEvent() handles it before returning, which
            // is why the setting can be checked next without a wait.
            wxCommandEvent picked(wxEVT_CHOICE, PrefsDlg::ID_CHOICE_LANGUAGE);
            picked.SetInt(item);
            picked.SetString(choice->GetString(item));
            picked.SetEventObject(choice);
            choice->GetEventHandler()->ProcessEvent(picked);
            EXPECT_EQ(settings.language, c.storedAfter);
            dialog->Close();
        });
        dialog->Destroy();
        EXPECT_EQ(settings.language, c.storedAfter);
    }
}

TEST_F(DialogTest, RequirementsDontShowAgain)
{
    // What is stored follows the final state of the box, not the fact that it was clicked: one
    // click leaves showRequire false, two bring it back to true. The last row shows that the tick
    // also counts when the dialog is closed without OK.
    struct {
        const char* what;
        int clicks;    // on "Don't show this again"
        bool closeBox; // else OK
        bool showRequire;
    } cases[] = {
        {"OK alone", 0, false, true},
        {"ticked, OK", 1, false, false},
        {"ticked and unticked, OK", 2, false, true},
        {"ticked, close box", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for every row, since the second row leaves it false and the third expects true.
        Settings::instance().showRequire = true;
        auto* dialog = new RequirementsDlg(testFrame(), RequirementsDlg::ID_REQUIREMENTSDLG, _("Requirements"),
                                           wxDefaultPosition, wxSize(400, 300));
        const int result = runModal(dialog, [&] {
            // Focus is checked before any click, because clicking the check box may move it.
            EXPECT_EQ(wxWindow::FindFocus(), dialog->m_ok) << "OK takes the focus";
            EXPECT_EQ(dialog->GetDefaultItem(), dialog->m_ok);
            EXPECT_FALSE(dialog->m_dontShow->GetValue());
            for (int i = 0; i < c.clicks; ++i)
                toggle(dialog->m_dontShow);
            if (c.closeBox)
                dialog->Close();
            else
                clickOn(dialog->m_ok);
        });
        dialog->Destroy();
        // The return code is checked only for OK; for the close box just the stored setting
        // matters.
        if (!c.closeBox) {
            EXPECT_EQ(result, wxID_OK);
        }
        EXPECT_EQ(Settings::instance().showRequire, c.showRequire);
    }
}

TEST_F(DialogTest, RequirementsLinksAndTextsForThisSystem)
{
    // Never shown, so it can live on the stack: the controls exist once the constructor is done,
    // and the destructor cleans up.
    RequirementsDlg dialog(testFrame());
    for (wxHyperlinkCtrl* link : {dialog.m_linkDirectShow, dialog.m_linkQuickTime}) {
        EXPECT_TRUE(link->GetURL().StartsWith("https://")) << link->GetURL();
        EXPECT_EQ(link->GetLabel(), link->GetURL());
    }
    // The library packages named are the ones this program runs with.
    wxString texts;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            texts << text->GetLabel() << "\n";
    // This asks the library loaded at run time, not the headers the test was compiled with, so the
    // package name must follow the major version in use.
    const unsigned avcodec = avcodec_version();
    EXPECT_NE(texts.Find(wxString::Format("libavcodec%u", AV_VERSION_MAJOR(avcodec))), wxNOT_FOUND) << texts;
    EXPECT_NE(texts.Find("FFmpeg"), wxNOT_FOUND);
    // An installed program has no set-up script: the packages to install are
    // named, and each is a real package of this system, installed here.
    EXPECT_EQ(texts.Find("install-deps"), wxNOT_FOUND) << texts;
    // A match needs digits directly after the letters, so a library mentioned without its number
    // is not taken for a package.
    wxRegEx package("lib(av|sw)[a-z]+[0-9]+");
    ASSERT_TRUE(package.IsValid());
    std::vector<wxString> packages;
    // Takes one match at a time and cuts the text behind it. From "libavcodec7, libswscale8" the
    // first match has start 0 and length 11, leaving ", libswscale8"; the next has start 2 and
    // length 11, leaving nothing. A match is never empty, so the loop ends.
    for (wxString rest = texts; package.Matches(rest);) {
        size_t start = 0, length = 0;
        package.GetMatch(&start, &length);
        packages.push_back(rest.Mid(start, length));
        rest = rest.Mid(start + length);
    }
    // Repeated names are kept, so a package mentioned twice would also upset this count.
    EXPECT_EQ(packages.size(), 5u) << texts;
    if (wxFileName::IsFileExecutable("/usr/bin/dpkg-query")) {
        for (const wxString& name : packages) {
            wxArrayString out, err;
            // wxExecute() runs the command without a shell, so the ${...} field reaches dpkg-query
            // as written. A status of 0 is not enough, as dpkg also knows removed packages whose
            // configuration remains; hence the check for the word "installed".
            const long status =
                wxExecute("/usr/bin/dpkg-query -W -f=${db:Status-Status} " + name, out, err, wxEXEC_SYNC | wxEXEC_NODISABLE);
            EXPECT_EQ(status, 0) << name << " is not a package here";
            EXPECT_EQ(wxJoin(out, ' '), "installed") << name;
        }
    }
    EXPECT_EQ(texts.Find("K-Lite"), wxNOT_FOUND);
    EXPECT_EQ(texts.Find("Apple"), wxNOT_FOUND);
}

// How many sampled pixels of the About picture differ between a grab of the
// dialog and the picture compiled in (all of them when there is none).
int differingPicturePixels(const wxImage& shot, AboutDlg* dialog)
{
    wxStaticBitmap* picture = nullptr;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child))
            picture = bitmap;
    const wxImage expected = resourceImage("kiln_installer_left.xpm");
    // When no comparison is possible the result is -1, not a count, so callers testing for 0
    // cannot mistake a missing picture or a failed grab for a match.
    if (picture == nullptr || !shot.IsOk() || expected.GetSize() != wxSize(164, 314))
        return -1;
    // Both positions are on the screen, so their difference is the picture's place within the
    // grab, which is taken to begin at the dialog's top left corner.
    const wxPoint origin = picture->GetScreenPosition() - dialog->GetScreenPosition();
    // The whole picture must lie inside the grab before pixels are read: with origin.x at 20, the
    // grab must be at least 184 wide.
    if (origin.x < 0 || origin.y < 0 || origin.x + 164 > shot.GetWidth() || origin.y + 314 > shot.GetHeight())
        return -1;
    int differing = 0;
    // Every third pixel in both directions is compared, 105 rows of 55, or 5775 samples. Colours
    // must match exactly, and a pixel counts once however many channels differ.
    for (int y = 0; y < 314; y += 3)
        for (int x = 0; x < 164; x += 3) {
            const int sx = origin.x + x, sy = origin.y + y;
            if (shot.GetRed(sx, sy) != expected.GetRed(x, y) || shot.GetGreen(sx, sy) != expected.GetGreen(x, y) ||
                shot.GetBlue(sx, sy) != expected.GetBlue(x, y))
                ++differing;
        }
    return differing;
}

TEST_F(DialogTest, AboutBoxOnScreen)
{
    auto* dialog = new AboutDlg(testFrame(), AboutDlg::ID_ABOUTDLG, _("About"), wxDefaultPosition, wxSize(400, 300));
    // Declared outside the lambda because it is examined after the dialog has ended. If no
    // screenshot was saved it stays invalid, and the ASSERT below stops the test.
    wxImage shot;
    const int result = runModal(dialog, [&] {
        EXPECT_EQ(wxWindow::FindFocus(), dialog->m_ok) << "OK takes the focus";
        // Until the dialog is drawn, the screen may still hold an earlier
        // window's pixels there: wait for the picture itself.
        EXPECT_TRUE(waitFor([&] { return differingPicturePixels(grabWindow(dialog), dialog) == 0; }, 5000));
        const wxString path = saveScreenshot(dialog, "about_box");
        if (!path.empty())
            shot.LoadFile(path, wxBITMAP_TYPE_PNG);
        clickOn(dialog->m_ok);
    });

    EXPECT_EQ(result, wxID_OK);
    ASSERT_TRUE(shot.IsOk());
    // The picture on screen is the About picture, pixel for pixel.
    EXPECT_EQ(differingPicturePixels(shot, dialog), 0) << "pixels of the About picture not as compiled in";
    // Destroyed only now, since the comparison above still reads the dialog's children and
    // positions.
    dialog->Destroy();
}

TEST(AboutDlg, CreditsNameTheVersionsThisProgramRunsWith)
{
    const wxString encoder = AboutDlg::EncoderCredits();
    const wxString compressor = AboutDlg::CompressorCredits();
    EXPECT_TRUE(encoder.StartsWith("Kiln Encoder is based in part on the following:\n")) << encoder;
    EXPECT_TRUE(compressor.StartsWith("Kiln Compressor is based in part on the following:\n")) << compressor;

    const unsigned av = avcodec_version();
    const wxVersionInfo wx = wxGetLibraryVersionInfo();
    // Drops the leading "v", leaving "1.12.0" for the example.
    const wxString vpx = wxString(vpx_codec_version_str()).Mid(1); // "v1.12.0"
    const wxString vorbis = wxString(vorbis_version_string()).AfterLast(' ');
    // The leading newline ties each entry to the start of a line, and the " - " after a full
    // version keeps a longer number from matching by its beginning.
    const wxString expectEncoder[] = {
        wxString::Format("\nlibavcodec %u.%u.%u - ", AV_VERSION_MAJOR(av), AV_VERSION_MINOR(av), AV_VERSION_MICRO(av)),
        wxString::Format("\nwxWidgets %d.%d.%d - ", wx.GetMajor(), wx.GetMinor(), wx.GetMicro()), "\njson-cpp 1.",
        "\nTango Icon Library 0.8.90 - "};
    for (const wxString& line : expectEncoder)
        EXPECT_NE(encoder.Find(line), wxNOT_FOUND) << "no \"" << line << "\" in\n" << encoder;
    const wxString expectCompressor[] = {"\nlibogg 1.", "\nlibvorbis " + vorbis + " - ", "\nlibvpx " + vpx + " - "};
    for (const wxString& line : expectCompressor)
        EXPECT_NE(compressor.Find(line), wxNOT_FOUND) << "no \"" << line << "\" in\n" << compressor;

    // The heading's own newline is also the one before the first entry, so four entries give four
    // newlines with none at the end. An additional line would fail here even though all expected
    // ones are found.
    EXPECT_EQ(encoder.Freq('\n'), 4);
    EXPECT_EQ(compressor.Freq('\n'), 3);
}

TEST(AboutDlg, PictureByName)
{
    const wxBitmap picture = AboutDlg::GetBitmapResource("../res/Kiln_Installer_Left.bmp");
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetSize(), wxSize(164, 314));
    // An unknown or empty name gives an invalid bitmap, not some default picture.
    EXPECT_FALSE(AboutDlg::GetBitmapResource("../res/other.bmp").IsOk());
    EXPECT_FALSE(AboutDlg::GetBitmapResource("").IsOk());
}

TEST(Resources, PicturesCompiledIntoTheProgram)
{
    struct {
        const char* name;
        int width, height;
    } pictures[] = {
        {"button_add_folder.png", 32, 32},   {"button_add_movie.png", 32, 32},      {"button_movie_config.png", 32, 32},
        {"button_remove_movie.png", 32, 32}, {"button_start_session.png", 32, 32},  {"button_stop_session.png", 32, 32},
        {"button_clear_log.png", 32, 32},    {"kiln_installer_left.xpm", 164, 314}, {"kiln-encoder-16.png", 16, 16},
        {"kiln-encoder-64.png", 64, 64},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const wxImage image = resourceImage(p.name);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), wxSize(p.width, p.height));
        // Not blank: more than one colour.
        const unsigned char* data = image.GetData();
        bool varied = false;
        // The data holds three bytes per pixel, so i % 3 is the same channel of the first pixel:
        // byte 7, the green of the third pixel, is compared with byte 1. Starting at 3 skips the
        // first pixel itself, and one difference is enough to stop.
        for (int i = 3; i < p.width * p.height * 3 && !varied; ++i)
            varied = data[i] != data[i % 3];
        EXPECT_TRUE(varied);
    }
    EXPECT_FALSE(resourceImage("nothing.png").IsOk());
    const wxIconBundle icons = applicationIcons();
    EXPECT_EQ(icons.GetIconCount(), 4u);
    EXPECT_TRUE(icons.GetIcon(wxSize(32, 32)).IsOk());
}

} // namespace
