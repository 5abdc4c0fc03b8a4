// The controller's batch commands, driven as the main window's handlers
// drive them, on real movie files: adding files and folders, refusing what
// can't be imported, removing, batch lists, the log, the manual, drops.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mimetype.h>
#include <wx/notebook.h>
#include <wx/utils.h>

#include "core/batchlist.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/logview.h"
#include "guitest.h"
#include "mainwindowtest.h"

namespace {

const wxString INVALID_TEXT = "Some files were selected that were deemed invalid by Kiln Encoder. This could be "
                              "because they aren't movies or that they're movies with DRM. See the log view for "
                              "more details.";

class ControllerTest : public testing::Test {
protected:
    Controller& controller = Controller::instance();
    MainWindow main;
    TempDir dir;
};

TEST_F(ControllerTest, FolderOfTwoMoviesAndATextFile)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    const wxString text = dir.write("notes.txt", "not a movie\n");

    DialogRecorder dialogs;
    controller.addDirectory(dir.path());

    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    EXPECT_EQ(main.names(), (std::vector<wxString>{"basic.mp4", "mono_pcm.avi"}));
    // One warning line, naming the text file; the page stays on the batch.
    const wxString log = main.logText();
    EXPECT_EQ(countLines(log, "doesn't seem to be an importable movie"), 1) << log;
    EXPECT_TRUE(log.Contains("'" + text + "' doesn't seem to be an importable movie.\n")) << log;
    EXPECT_EQ(main.notebook()->GetSelection(), 0);
    // One message box for the folder.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, INVALID_TEXT);
    EXPECT_EQ(dialogs.messages[0].caption, "Some invalid files or movies selected");
    EXPECT_TRUE(dialogs.messages[0].warning());
    // New movies get the default options: output beside the input.
    EXPECT_EQ(main.batch()->jobAt(0)->options->path, dir.file("basic.kvc"));
}

TEST_F(ControllerTest, FolderOfMoviesOnlyAndEmptyFolderShowNoMessage)
{
    dir.copyFixture("basic.mp4");
    TempDir empty;
    DialogRecorder dialogs;
    controller.addDirectory(dir.path());
    controller.addDirectory(empty.path());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(main.names(), (std::vector<wxString>{"basic.mp4"}));
    EXPECT_EQ(main.logText(), "");
}

TEST_F(ControllerTest, SameMovieTwiceIsRefused)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");

    // Twice in one selection: the second is refused.
    DialogRecorder dialogs;
    controller.addMovies(strings({a, b, a}));
    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(countLines(main.logText(), "'" + a + "' doesn't seem to be an importable movie."), 1);

    // Again later, with a file that isn't there: both refused, one box.
    controller.addMovies(strings({b, dir.file("missing.mp4")}));
    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(countLines(main.logText(), "doesn't seem to be an importable movie"), 3);
}

TEST_F(ControllerTest, RemovingThreeOfFiveKeepsTheOtherTwoInOrder)
{
    const char* movies[] = {"basic.mp4", "mono_pcm.avi", "odd_161x91.webm", "video_only.mkv", "two_audio.mkv"};
    wxArrayString paths;
    for (const char* movie : movies)
        paths.push_back(dir.copyFixture(movie));
    controller.addMovies(paths);
    ASSERT_EQ(main.batch()->GetItemCount(), 5);

    main.select({0, 2, 4});
    controller.onRemoveMovies();
    EXPECT_EQ(main.names(), (std::vector<wxString>{"mono_pcm.avi", "video_only.mkv"}));
    EXPECT_EQ(main.paths(), (std::vector<wxString>{paths[1], paths[3]}));

    main.select({1});
    controller.onRemoveMovies();
    EXPECT_EQ(main.paths(), (std::vector<wxString>{paths[1]}));

    controller.onClearBatch();
    EXPECT_EQ(main.batch()->GetItemCount(), 0);
}

TEST_F(ControllerTest, SaveWritesWhereSaveAsWrote)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    controller.addMovies(strings({a, b}));

    EXPECT_FALSE(controller.canEnableFileSave()) << "nothing saved or opened yet";
    const wxString list = dir.file("week.kbl");
    controller.onFileSaveAsSelected(list);
    EXPECT_TRUE(controller.canEnableFileSave());

    auto load = [](const wxString& path) {
        BatchList reader;
        std::vector<batchJob*> jobs;
        EXPECT_EQ(reader.load(path, jobs), 0);
        std::vector<wxString> paths;
        for (batchJob* job : jobs) {
            paths.push_back(job->info->path);
            delete job;
        }
        return paths;
    };
    EXPECT_EQ(load(list), (std::vector<wxString>{a, b}));

    // Save, without a dialog, writes the changed batch to the same file.
    main.select({0});
    controller.onRemoveMovies();
    main.batch()->jobAt(0)->options->bitrate = 1234;
    DialogRecorder dialogs;
    controller.onFileSave();
    EXPECT_TRUE(dialogs.messages.empty() && dialogs.others.empty()) << "Save asks nothing";
    EXPECT_EQ(load(list), (std::vector<wxString>{b}));

    // Opening it again gives the saved options, without probing again.
    controller.onClearBatch();
    controller.onFileOpenSelected(list);
    ASSERT_EQ(main.paths(), (std::vector<wxString>{b}));
    EXPECT_EQ(main.batch()->jobAt(0)->options->bitrate, 1234);
    EXPECT_EQ(main.logText(), "");
}

// A file or folder dialog as it was about to be shown, cancelled. (The
// toolkit's native file dialog gives no path back unless a person picked
// one, so the commands behind the dialogs are driven directly elsewhere.)
struct DialogSeen {
    int count = 0;
    wxString message, wildcard, name;
    long style = 0;
};

template <class D>
class ExpectCancelled : public wxExpectModalBase<D, ExpectCancelled<D>> {
public:
    explicit ExpectCancelled(DialogSeen* seen) : m_seen(seen) {}

protected:
    int OnInvoked(D* dialog) const override
    {
        ++m_seen->count;
        m_seen->message = dialog->GetMessage();
        if constexpr (std::is_same_v<D, wxFileDialog>)
            m_seen->wildcard = dialog->GetWildcard();
        m_seen->style = dialog->GetWindowStyle();
        m_seen->name = dialog->GetName();
        return wxID_CANCEL;
    }

private:
    DialogSeen* m_seen;
};

TEST_F(ControllerTest, CommandsAskWithTheirDialogs)
{
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    const struct {
        const char* command;
        std::function<void()> run;
        const char* message;
        const char* wildcard;
        long style;
    } cases[] = {
        {"Open", [] { Controller::instance().onFileOpen(); }, "Select batch list...", "Kiln Batch List (*.kbl)|*.kbl",
         wxFD_OPEN | wxFD_FILE_MUST_EXIST},
        {"Save As", [] { Controller::instance().onFileSaveAs(); }, "Select batch list...",
         "Kiln Batch List (*.kbl)|*.kbl", wxFD_SAVE | wxFD_OVERWRITE_PROMPT},
        {"Add Movie(s)", [] { Controller::instance().onAddMovies(); }, "Select movies to add to the batch...",
         "All Movie Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        DialogSeen seen;
        wxTEST_DIALOG(c.run(), ExpectCancelled<wxFileDialog>(&seen));
        flushEvents(); // the native dialog's last work
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(seen.wildcard, c.wildcard);
        EXPECT_EQ(seen.style & (wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE),
                  c.style);
    }
    DialogSeen seen;
    wxTEST_DIALOG(controller.onAddDirectory(), ExpectCancelled<wxDirDialog>(&seen));
    flushEvents();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.message, "Select a directory of movies to add to the batch...");
    EXPECT_TRUE(seen.style & wxDD_DIR_MUST_EXIST);

    // Cancelled, they change nothing.
    EXPECT_EQ(main.names(), (std::vector<wxString>{"basic.mp4"}));
    EXPECT_FALSE(controller.canEnableFileSave());
    EXPECT_EQ(main.logText(), "");
}

TEST_F(ControllerTest, FailedSaveKeepsBatchAndPath)
{
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    controller.onFileSaveAsSelected(dir.file("no-such-folder/week.kbl"));
    EXPECT_TRUE(main.logText().Contains("Couldn't write batch to file (-1).\n")) << main.logText();
    EXPECT_FALSE(controller.canEnableFileSave());
    EXPECT_EQ(main.batch()->GetItemCount(), 1);
}

TEST_F(ControllerTest, BrokenBatchListEmptiesTheBatch)
{
    dir.copyFixture("basic.mp4");
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"{ this is not JSON", -3},
        {"{\"nothing\": []}", -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        controller.onClearBatch();
        controller.addMovies(strings({dir.file("basic.mp4")}));
        ASSERT_EQ(main.batch()->GetItemCount(), 1);
        main.log()->ClearLog();
        const wxString list = dir.write("broken.kbl", c.text);
        controller.onFileOpenSelected(list);
        EXPECT_EQ(main.batch()->GetItemCount(), 0);
        EXPECT_EQ(main.logText(), wxString::Format("Couldn't read batch from file (%d).\n", c.code));
        // The line is written without bringing the log to the front.
        EXPECT_EQ(main.notebook()->GetSelection(), 0);
    }
    EXPECT_FALSE(controller.canEnableFileSave()) << "a failed load remembers no path";
}

TEST_F(ControllerTest, LogOperationsAndClearLog)
{
    const struct {
        void (*log)(const wxString&);
        const char* text;
        int page;
        wxColour colour;
    } cases[] = {
        {&Controller::logInfo, "info\n", 0, wxColour(0, 128, 0)},
        {&Controller::logWarning, "warning\n", 1, wxColour(128, 64, 0)},
        {&Controller::logError, "error\n", 1, wxColour(128, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        main.notebook()->SetSelection(0);
        main.log()->ClearLog();
        c.log(c.text);
        EXPECT_EQ(main.logText(), c.text);
        EXPECT_EQ(main.notebook()->GetSelection(), c.page);
        wxTextAttr style;
        ASSERT_TRUE(main.log()->GetTextCtrl()->GetStyle(1, style));
        EXPECT_EQ(style.GetTextColour(), c.colour);
    }
    controller.onClearLog();
    EXPECT_EQ(main.logText(), "");
}

// Runs `body` with the working folder set to `folder`.
void inFolder(const wxString& folder, const std::function<void()>& body)
{
    const wxString old = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(folder));
    body();
    wxSetWorkingDirectory(old);
}

TEST_F(ControllerTest, ViewManualWithoutTheManual)
{
    inFolder(dir.path(), [&] {
        ASSERT_EQ(Controller::findManual(), "") << "a manual is installed or beside the test program";
        controller.onViewManual();
    });
    const wxString log = main.logText();
    EXPECT_EQ(countLines(log, "Couldn't find the Manual. Looked for KilnEncoderManual.pdf in the working folder"), 1)
        << log;
    EXPECT_EQ(main.notebook()->GetSelection(), 1) << "the Log page comes to the front";
}

TEST_F(ControllerTest, ViewManualFindsItInTheWorkingFolder)
{
    const wxString manual = dir.write("KilnEncoderManual.pdf", "%PDF-1.4\n");
    inFolder(dir.path(), [&] { EXPECT_EQ(Controller::findManual(), manual); });

    // Nothing on this machine opens PDF files: the line says so.
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("pdf"));
    if (type && !type->GetOpenCommand(manual).empty())
        GTEST_SKIP() << "a PDF viewer is installed here; it is not started by a test";
    inFolder(dir.path(), [&] { controller.onViewManual(); });
    EXPECT_EQ(main.logText(), "Couldn't open the Manual. Maybe you don't have a PDF viewer installed?\n");
    EXPECT_EQ(main.notebook()->GetSelection(), 1);
}

// An install under another prefix (cmake --install --prefix P, or staged
// under a DESTDIR) puts the program in P/bin and the manual in
// P/share/doc/KilnEncoder: the program finds its own manual there, wherever
// P is and whatever the build was configured for.
TEST_F(ControllerTest, ViewManualFindsTheManualInstalledBesideTheProgram)
{
    TempDir elsewhere;
    struct Case {
        const char* what;
        const char* program;
        const char* manual; // relative to the scratch prefix; null: none
    };
    const Case cases[] = {
        {"installed with --prefix", "bin/kiln-encoder", "share/doc/KilnEncoder/KilnEncoderManual.pdf"},
        {"staged under a DESTDIR", "stage/usr/local/bin/kiln-encoder",
         "stage/usr/local/share/doc/KilnEncoder/KilnEncoderManual.pdf"},
        {"beside the program comes first", "both/bin/kiln-encoder", "both/bin/KilnEncoderManual.pdf"},
        {"a manual of another prefix is not taken", "other/bin/kiln-encoder", nullptr},
    };
    const auto put = [&](const wxString& name) {
        EXPECT_TRUE(wxFileName::Mkdir(wxFileName(dir.file(name)).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        return dir.write(name, "%PDF-1.4\n");
    };
    put("both/share/doc/KilnEncoder/KilnEncoderManual.pdf");
    put("other/share/doc/Another/KilnEncoderManual.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const wxString program = put(c.program);
        const wxString manual = c.manual ? put(c.manual) : wxString();
        inFolder(elsewhere.path(),
                 [&] { EXPECT_EQ(Controller::findManual(program).utf8_string(), manual.utf8_string()); });
    }
    // The folders looked in: the working folder, the program's, then the
    // documentation folder beside it, spelled without "..".
    const wxString program = dir.file("bin/kiln-encoder");
    inFolder(elsewhere.path(), [&] {
        const std::vector<wxString> folders = Controller::manualFolders(program);
        ASSERT_GE(folders.size(), 3u);
        EXPECT_EQ(folders[0].utf8_string(), elsewhere.path().utf8_string());
        EXPECT_EQ(folders[1].utf8_string(), dir.file("bin").utf8_string());
        EXPECT_EQ(folders[2].utf8_string(), dir.file("share/doc/KilnEncoder").utf8_string());
    });
}

TEST_F(ControllerTest, DroppedFilesAndFoldersJoinTheBatch)
{
    TempDir folder;
    const wxString a = folder.copyFixture("basic.mp4");
    const wxString text = folder.write("readme.txt", "text");
    const wxString b = dir.copyFixture("mono_pcm.avi");

    wxDropTarget* target = main.window()->GetDropTarget();
    ASSERT_NE(target, nullptr);
    auto* files = dynamic_cast<wxFileDropTarget*>(target);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->OnDragOver(10, 10, wxDragMove), wxDragCopy) << "a drop must never move the movies";

    DialogRecorder dialogs;
    EXPECT_TRUE(files->OnDropFiles(10, 10, strings({folder.path(), b})));
    flushEvents();
    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, INVALID_TEXT);
    EXPECT_TRUE(main.logText().Contains("'" + text + "' doesn't seem to be an importable movie.\n"));

    // One batch list alone is opened in place of the batch.
    controller.onFileSaveAsSelected(dir.file("two.kbl"));
    controller.onClearBatch();
    EXPECT_TRUE(files->OnDropFiles(10, 10, strings({dir.file("two.kbl")})));
    flushEvents();
    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));

    // The log takes drops too.
    wxDropTarget* logTarget = main.log()->GetTextCtrl()->GetDropTarget();
    ASSERT_NE(dynamic_cast<wxFileDropTarget*>(logTarget), nullptr);
}

} // namespace
