// The program in the user's language, in a real X server. This test program
// runs under the locale its test entry gives it (LANG=de_DE.UTF-8, or
// fr_FR.UTF-8 for the second entry: see CMakeLists.txt) and starts the
// translations as the program does, so GTK follows the locale and the
// toolkit and the project load their catalogues. Then the user's view: the
// menus, the toolbar, Movie Config, an encode session's log line and summary
// box, and GTK's own file chooser, each in that language; every label shown
// whole; screenshots of the main window and of Movie Config. The program
// itself, started in a child process, follows LANG, LANGUAGE and the
// language setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "core/translations.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/movieconfigdlg.h"
#include "gui/settings.h"
#include "guitest.h"
#include "importers/importerregistry.h"
#include "mainwindowtest.h"
#include "settingstest.h"

namespace {

using F = frame;

// What a user of each language reads (the catalogues in po/; GTK's own
// texts from its Debian package).
struct Language {
    const char* code;
    std::vector<wxString> menus;
    wxString addMovies;     // menu item and tool
    wxString startEncode;   // tool
    wxString startTip;      // tool tip
    wxString importer;      // label beside the importer choice
    wxString logPage;       // notebook page
    wxString movieConfig;   // dialog title
    wxString apply;         // its button
    wxString videoPage;     // its second page
    wxString sampleRate;    // a label of its first page
    wxString balanced;      // the video quality it shows
    wxString encoded;       // log line, %s the movie's path
    wxString summary;       // summary box of one movie encoded
    wxString chooserTitle;  // Add Movie(s)' file chooser
    wxString chooserCancel; // its buttons (the toolkit's stock labels)
    wxString chooserOpen;
    wxString otherLocations; // GTK's own place in its side bar
    wxString invalidFiles;   // the start of the box for refused files
};

const std::vector<Language>& languages()
{
    static const std::vector<Language> table = {
        {"de",
         {"Datei", "Bearbeiten", "Stapel", "Kodieren", "Hilfe"},
         wxString::FromUTF8("Film(e) hinzufügen"),
         "Kodierung starten",
         "Startet die Kodiersitzung.",
         "Importmodul:",
         "Protokoll",
         "Filmkonfiguration",
         "Anwenden",
         "Video",
         "Abtastrate:",
         "Ausgewogen",
         wxString::FromUTF8("»%s« wurde erfolgreich kodiert."),
         "Kodiersitzung abgeschlossen. 1 Film erfolgreich kodiert.",
         wxString::FromUTF8("Filme für den Stapel auswählen …"),
         "Abbrechen",
         wxString::FromUTF8("Öffnen"),
         "Andere Orte",
         wxString::FromUTF8("Einige der ausgewählten Dateien hat Kiln Encoder als ungültig eingestuft.")},
        {"fr",
         {"Fichier", wxString::FromUTF8("Édition"), "Lot", "Encodage", "Aide"},
         wxString::FromUTF8("Ajouter des vidéos"),
         "Lancer l'encodage",
         "Lance la session d'encodage.",
         wxString::FromUTF8("Module d'importation\u00a0:"),
         "Journal",
         wxString::FromUTF8("Configuration de la vidéo"),
         "Appliquer",
         wxString::FromUTF8("Vidéo"),
         wxString::FromUTF8("Fréquence d'échantillonnage\u00a0:"),
         wxString::FromUTF8("Équilibrée"),
         wxString::FromUTF8("«\u00a0%s\u00a0» a été encodé avec succès."),
         wxString::FromUTF8("Session d'encodage terminée. 1 vidéo encodée avec succès."),
         wxString::FromUTF8("Choisir des vidéos à ajouter au lot…"),
         "Annuler",
         "Ouvrir",
         "Autres emplacements",
         wxString::FromUTF8("Kiln Encoder a jugé non valides certains des fichiers choisis.")},
    };
    return table;
}

// The language of this run: the one LANG names.
const Language& language()
{
    const char* lang = std::getenv("LANG");
    const std::string code = lang != nullptr ? std::string(lang).substr(0, 2) : std::string();
    for (const Language& language : languages())
        if (code == language.code)
            return language;
    ADD_FAILURE() << "no texts for LANG=" << (lang != nullptr ? lang : "(unset)");
    return languages().front();
}

[[maybe_unused]] testing::Environment* const programEnvironment =
    testing::AddGlobalTestEnvironment(new ProgramEnvironment(true));

using InLanguage = ::testing::Test;

// The texts of a GTK widget and of every widget inside it, the dialog's
// own inner parts included.
void gtkTexts(GtkWidget* widget, std::vector<wxString>& texts)
{
    if (GTK_IS_LABEL(widget))
        texts.push_back(wxString::FromUTF8(gtk_label_get_text(GTK_LABEL(widget))));
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { gtkTexts(child, *static_cast<std::vector<wxString>*>(data)); },
            &texts);
}

bool has(const std::vector<wxString>& texts, const wxString& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string joined(const std::vector<wxString>& texts)
{
    wxString all;
    for (const wxString& text : texts)
        all << "[" << text << "] ";
    return all.utf8_string();
}

// The labels of `window` and its children that are shown cut: narrower or
// lower than their text needs, or reaching out of their parent.
std::vector<wxString> cutLabels(wxWindow* window)
{
    std::vector<wxString> cut;
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsShown())
            continue;
        // Asked of the toolkit's own class information: nothing is cast.
        const bool labelled = child->IsKindOf(wxCLASSINFO(wxStaticText)) || child->IsKindOf(wxCLASSINFO(wxCheckBox)) ||
                              child->IsKindOf(wxCLASSINFO(wxButton)) || child->IsKindOf(wxCLASSINFO(wxChoice));
        // The session's two progress texts are cut on purpose (a fixed
        // width with an ellipsis for long movie names).
        const bool ellipsized = child->HasFlag(wxST_ELLIPSIZE_END);
        if (labelled && !ellipsized) {
            const wxSize size = child->GetSize();
            const wxSize best = child->GetBestSize();
            const wxRect inParent(child->GetPosition(), size);
            const wxRect parent(wxPoint(0, 0), window->GetClientSize());
            if (size.x < best.x || size.y < best.y || !parent.Contains(inParent))
                cut.push_back(child->GetLabel() +
                              wxString::Format(" (%dx%d, needs %dx%d)", size.x, size.y, best.x, best.y));
        }
        for (const wxString& inner : cutLabels(child))
            cut.push_back(inner);
    }
    return cut;
}

// The GtkToolbar in `widget` (the toolkit wraps it in an event box).
GtkToolbar* gtkToolbar(GtkWidget* widget)
{
    if (GTK_IS_TOOLBAR(widget))
        return GTK_TOOLBAR(widget);
    GtkToolbar* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
            found = gtkToolbar(GTK_WIDGET(child->data));
        g_list_free(children);
    }
    return found;
}

// The toolbar's tools that GTK moved into its overflow menu for want of
// room.
std::vector<wxString> hiddenTools(wxToolBar* toolBar)
{
    std::vector<wxString> hidden;
    GtkToolbar* bar = gtkToolbar(toolBar->GetHandle());
    if (bar == nullptr) {
        ADD_FAILURE() << "no GtkToolbar in the toolbar";
        return hidden;
    }
    for (int i = 0; i < gtk_toolbar_get_n_items(bar); ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(bar, i);
        if (GTK_IS_SEPARATOR_TOOL_ITEM(item))
            continue;
        if (!gtk_widget_get_child_visible(GTK_WIDGET(item)))
            hidden.push_back(wxString::FromUTF8(gtk_tool_button_get_label(GTK_TOOL_BUTTON(item))));
    }
    return hidden;
}

TEST_F(InLanguage, MainWindowMenusAndToolbar)
{
    const Language& lang = language();
    MainWindow main;
    TempDir dir;
    Controller::instance().addMovies(strings({dir.copyFixture("basic.mp4")}));
    main.updateUI();

    wxMenuBar* menuBar = main.window()->GetMenuBar();
    ASSERT_EQ(menuBar->GetMenuCount(), lang.menus.size());
    for (size_t i = 0; i < lang.menus.size(); ++i)
        EXPECT_EQ(menuBar->GetMenuLabelText(i), lang.menus[i]) << "menu " << i;
    ASSERT_NE(menuBar->FindItem(F::ID_MENU_ADD_MOVIES), nullptr);
    EXPECT_EQ(menuBar->FindItem(F::ID_MENU_ADD_MOVIES)->GetItemLabelText(), lang.addMovies);

    // The translated menus keep a mnemonic on every title and item, none
    // twice among the titles nor within a menu.
    const auto mnemonicsUnique = [](const std::vector<wxString>& labels) {
        wxString seen;
        for (const wxString& label : labels) {
            const int at = label.Find('&');
            if (at == wxNOT_FOUND || at + 1 >= static_cast<int>(label.length()))
                return ::testing::AssertionFailure() << "no mnemonic in " << label;
            const wxString key = wxString(label[at + 1]).Lower();
            if (seen.Contains(key))
                return ::testing::AssertionFailure() << "mnemonic " << key << " twice, again in " << label;
            seen << key;
        }
        return ::testing::AssertionSuccess();
    };
    std::vector<wxString> titles;
    for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) {
        titles.push_back(menuBar->GetMenuLabel(i));
        std::vector<wxString> items;
        for (wxMenuItem* item : menuBar->GetMenu(i)->GetMenuItems())
            if (!item->IsSeparator())
                items.push_back(item->GetItemLabel().BeforeFirst('\t'));
        EXPECT_TRUE(mnemonicsUnique(items)) << "menu " << i;
    }
    EXPECT_TRUE(mnemonicsUnique(titles));

    wxToolBar* toolBar = main.window()->GetToolBar();
    ASSERT_NE(toolBar->FindById(F::ID_TOOL_ADD_MOVIES), nullptr);
    EXPECT_EQ(toolBar->FindById(F::ID_TOOL_ADD_MOVIES)->GetLabel(), lang.addMovies);
    ASSERT_NE(toolBar->FindById(F::ID_TOOL_START_ENCODE), nullptr);
    EXPECT_EQ(toolBar->FindById(F::ID_TOOL_START_ENCODE)->GetLabel(), lang.startEncode);
    EXPECT_EQ(toolBar->FindById(F::ID_TOOL_START_ENCODE)->GetShortHelp(), lang.startTip);

    EXPECT_EQ(main.notebook()->GetPageText(1), lang.logPage);
    std::vector<wxString> labels;
    for (wxWindow* child : main.window()->FindWindow(F::ID_PANEL)->GetChildren())
        labels.push_back(child->GetLabel());
    EXPECT_TRUE(has(labels, lang.importer)) << joined(labels);

    // Longer words than English, all of them readable.
    EXPECT_EQ(joined(cutLabels(main.window())), "");
    EXPECT_EQ(joined(hiddenTools(toolBar)), "") << "tools moved out of sight";
    EXPECT_FALSE(saveScreenshot(main.window(), wxString(lang.code) + "-main-window").empty());
}

TEST_F(InLanguage, MovieConfig)
{
    const Language& lang = language();
    MainWindow main;
    TempDir dir;
    Controller::instance().addMovies(strings({dir.copyFixture("basic.mp4")}));
    // As a double click on the movie's row opens it.
    auto* dialog = new MovieConfigDlg(main.batch()->jobs().at(0)->options, main.batch(), _("Movie Config"),
                                      wxDefaultPosition, wxSize(400, 300));
    runModal(dialog, [&] {
        EXPECT_EQ(dialog->GetTitle(), lang.movieConfig);
        auto* notebook = wxStaticCast(dialog->FindWindow(MovieConfigDlg::ID_NOTEBOOK), wxNotebook);
        EXPECT_EQ(notebook->GetPageText(1), lang.videoPage);
        EXPECT_EQ(dialog->FindWindow(MovieConfigDlg::ID_BUTTON_APPLY)->GetLabel(), lang.apply);
        EXPECT_EQ(
            wxStaticCast(dialog->FindWindow(MovieConfigDlg::ID_CHOICE_VIDEO_QUALITY), wxChoice)->GetStringSelection(),
            lang.balanced);
        std::vector<wxString> labels;
        for (wxWindow* child : notebook->GetPage(0)->GetChildren())
            labels.push_back(child->GetLabel());
        EXPECT_TRUE(has(labels, lang.sampleRate)) << joined(labels);

        for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
            notebook->SetSelection(page);
            flushEvents();
            EXPECT_EQ(joined(cutLabels(dialog)), "") << "page " << page;
            EXPECT_FALSE(
                saveScreenshot(dialog, wxString::Format("%s-movieconfig-%s", lang.code, page == 0 ? "audio" : "video"))
                    .empty());
        }
        dialog->Close();
    });
    dialog->Destroy();
}

TEST_F(InLanguage, SessionLogAndSummary)
{
    const Language& lang = language();
    MainWindow main;
    TempDir dir;
    const wxString movie = dir.copyFixture("basic.mp4");
    Controller::instance().addMovies(strings({movie}));
    DialogRecorder dialogs;
    Controller::instance().onStartSession();
    ASSERT_TRUE(waitForSessionEnd());

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, lang.summary);
    EXPECT_EQ(dialogs.messages[0].caption, "Kiln Encoder");
    EXPECT_EQ(countLines(main.logText(), wxString::Format(lang.encoded, movie)), 1) << main.logText();
    main.notebook()->SetSelection(1);
    EXPECT_FALSE(saveScreenshot(main.window(), wxString(lang.code) + "-main-window-log").empty());
}

// GTK's file chooser, as Add Movie(s) makes it: its buttons are the
// toolkit's stock labels, its side bar GTK's own texts. It is read and
// cancelled before it is shown (a native dialog gives nothing back to a
// test once it runs).
class ChooserTexts : public wxModalDialogHook {
public:
    ChooserTexts() { Register(); }
    ~ChooserTexts() override { Unregister(); }
    wxString title;
    std::vector<wxString> texts;
    int files = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* chooser = dynamic_cast<wxFileDialog*>(dialog)) {
            ++files;
            title = chooser->GetMessage();
            gtkTexts(chooser->GetHandle(), texts);
        }
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(InLanguage, FileChooser)
{
    const Language& lang = language();
    MainWindow main;
    ChooserTexts chooser;
    Controller::instance().onAddMovies();
    ASSERT_EQ(chooser.files, 1) << "Add Movie(s) showed no file chooser";
    EXPECT_EQ(chooser.title, lang.chooserTitle);
    EXPECT_TRUE(has(chooser.texts, lang.chooserCancel)) << joined(chooser.texts);
    EXPECT_TRUE(has(chooser.texts, lang.chooserOpen)) << joined(chooser.texts);
    EXPECT_TRUE(has(chooser.texts, lang.otherLocations)) << joined(chooser.texts);
    for (const char* english : {"Cancel", "Open", "Other Locations"})
        EXPECT_FALSE(has(chooser.texts, english)) << english << " in " << joined(chooser.texts);
}

// The program started as a user starts it (programchild, a child process):
// the language comes from the environment unless the setting names one.
// A text file on its command line brings up the box for refused files.
TEST_F(InLanguage, ProgramFollowsTheEnvironmentOrTheSetting)
{
    const Language& lang = language();
    const wxString english = "Some files were selected that were deemed invalid by Kiln Encoder.";
    const wxString testLang = wxString::FromUTF8(std::getenv("LANG"));
    const struct {
        const char* what;
        wxString lang;
        wxString languageVariable; // empty: unset
        wxString setting;          // empty: none stored
        wxString expected;
    } cases[] = {
        {"the environment's language", testLang, "", "", lang.invalidFiles},
        {"English chosen in Preferences", testLang, "", "en", english},
        {"this language chosen on an English system", "C.UTF-8", "", lang.code, lang.invalidFiles},
        {"LANGUAGE before LANG", "es_ES.UTF-8", "pt:" + wxString(lang.code) + ":es", "", lang.invalidFiles},
        {"a language without a catalogue", "C.UTF-8", "pt", "", english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempConfig config;
        TempDir dir;
        const wxString text = dir.write("notes.txt", "not a movie\n");
        if (!c.setting.empty())
            TempConfig::write(config.userFile(), "language=" + c.setting.utf8_string() + "\nshowRequire=0\n");
        wxEnvVariableHashMap env;
        env["LANG"] = c.lang;
        env["LANGUAGE"] = c.languageVariable;
        const ChildRun run = runChild(wxString(KILN_PROGRAM_CHILD) + " '" + text + "'", config, wxString(), env);
        SCOPED_TRACE(("stdout:\n" + run.out + "stderr:\n" + run.err).utf8_string());
        EXPECT_EQ(run.status, 0);
        const std::vector<wxString> boxes = run.after("message ");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].StartsWith(c.expected)) << boxes[0];
    }
}

} // namespace
