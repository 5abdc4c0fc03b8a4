// The controller's batch commands, driven as the main window's handlers
// drive them, on real movie files: adding files and folders, refusing what
// can't be imported, removing, batch lists, the log, the manual, drops.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <type_traits>

#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mimetype.h>
#include <wx/notebook.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "core/batchlist.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/logview.h"
#include "gui/movieconfigdlg.h"
#include "guitest.h"
#include "mainwindowtest.h"

namespace {

// Two tests compare this with the whole text of the message box, so a change of wording, or of a
// space at a joint between the string pieces, has to be made here and in the controller together.
const wxString INVALID_TEXT = "Some files were selected that were deemed invalid by Kiln Encoder. This could be "
                              "because they aren't movies or that they're movies with DRM. See the log view for "
                              "more details.";

// Googletest builds a new fixture for each test, so each starts with its own window and scratch
// folder, while `controller` refers to the object the whole program shares. What a test sets on
// that object itself, such as the progress delay, has to be put back by the test. Members are
// destroyed in reverse order: the folder goes first, then the window.
class ControllerTest : public testing::Test {
protected:
    Controller& controller = Controller::instance();
    MainWindow main;
    TempDir dir;
};

// Checks the four visible results of a mixed folder together: the rows, the log line, the page in
// front and the box. The importable movies must stay in the batch although another file of the
// same folder was refused.
TEST_F(ControllerTest, FolderOfTwoMoviesAndATextFile)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    const wxString text = dir.write("notes.txt", "not a movie\n");

    // Has to exist before the command runs, since it answers and records the box the command
    // shows. The checks at the end read the message, caption and icon from it.
    DialogRecorder dialogs;
    controller.addDirectory(dir.path());

    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    EXPECT_EQ(main.names(), (std::vector<wxString>{"basic.mp4", "mono_pcm.avi"}));
    // One warning line, naming the text file; the box sends the user to the
    // log view, and the Log page is in front.
    const wxString log = main.logText();
    EXPECT_EQ(countLines(log, "doesn't seem to be an importable movie"), 1) << log;
    EXPECT_TRUE(log.Contains("'" + text + "' doesn't seem to be an importable movie.\n")) << log;
    EXPECT_EQ(main.notebook()->GetSelection(), 1);
    // One message box for the folder.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, INVALID_TEXT);
    EXPECT_EQ(dialogs.messages[0].caption, "Some invalid files or movies selected");
    EXPECT_TRUE(dialogs.messages[0].warning());
    // New movies get the default options: output beside the input.
    EXPECT_EQ(main.batch()->jobAt(0)->options->path, dir.file("basic.kvc"));
}

// The counterpart of the mixed folder: with no file refused there is no box and no log line. An
// empty folder counts as nothing to add, not as a failure.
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

// A refusal is counted per file in the log but per command in boxes. The first command refuses one
// file, giving 1 line and 1 box; the second refuses two, giving 3 lines and 2 boxes in total.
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

// Guards against row numbers shifting during a removal. Taking rows 0, 2 and 4 out of five in
// ascending order by their old numbers would go wrong at once: after row 0 is gone, number 2 means
// the old row 3, which has to stay.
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

    // Row 1 is now video_only.mkv, the old row 3, so only paths[1] is left. This shows that the
    // selection is read against the present rows.
    main.select({1});
    controller.onRemoveMovies();
    EXPECT_EQ(main.paths(), (std::vector<wxString>{paths[1]}));

    DialogRecorder dialogs(wxID_NO); // the batch was never saved: Don't Save
    controller.onClearBatch();
    EXPECT_EQ(main.batch()->GetItemCount(), 0);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// Follows the remembered file name through a whole cycle: none at first, set by Save As, used by
// Save without asking, and the list then opened again from the same place.
TEST_F(ControllerTest, SaveWritesWhereSaveAsWrote)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    controller.addMovies(strings({a, b}));

    EXPECT_FALSE(controller.canEnableFileSave()) << "nothing saved or opened yet";
    const wxString list = dir.file("week.kbl");
    controller.onFileSaveAsSelected(list);
    EXPECT_TRUE(controller.canEnableFileSave());

    // Reads a list file with a BatchList of its own, so the check sees what is on disk and not
    // what the controller holds. load() fills the vector with raw pointers that belong to the
    // caller, hence the delete once the path is copied.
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
    // Written straight into the job's options, past the dialog. The value has to survive Save,
    // Clear Batch and the reopening below, where finding 1234 again shows that the options came
    // from the file and weren't filled in anew.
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
    // Kept outside the expectation object because the toolkit calls OnInvoked on a const object;
    // the expectation writes here through a pointer. The struct therefore has to outlive the
    // command being tested.
    int count = 0;
    wxString message, wildcard, name;
    long style = 0;
};

// Stands in for the user pressing Cancel in a dialog of type D. The class passes itself to
// wxExpectModalBase as the second argument, which the toolkit needs to copy the expectation with
// its own type.
template <class D>
class ExpectCancelled : public wxExpectModalBase<D, ExpectCancelled<D>> {
public:
    explicit ExpectCancelled(DialogSeen* seen) : m_seen(seen) {}

protected:
    int OnInvoked(D* dialog) const override
    {
        ++m_seen->count;
        m_seen->message = dialog->GetMessage();
        // wxDirDialog has no GetWildcard(), so this has to be `if constexpr`: the branch is
        // dropped when D is the folder dialog. A plain `if` would not compile for it.
        if constexpr (std::is_same_v<D, wxFileDialog>)
            m_seen->wildcard = dialog->GetWildcard();
        m_seen->style = dialog->GetWindowStyle();
        m_seen->name = dialog->GetName();
        // The toolkit gives this value back as the result of ShowModal(), so the command takes the
        // path it takes when a person cancels.
        return wxID_CANCEL;
    }

private:
    DialogSeen* m_seen;
};

TEST_F(ControllerTest, CommandsAskWithTheirDialogs)
{
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    main.batch()->setModified(false); // nothing to save: Open asks no question first
    // Each row pairs a command with the dialog it has to open. The lambdas capture nothing and
    // fetch the controller themselves.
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
        // Fails if the command shows no dialog or one of another type. The count checked below
        // adds that it was shown once.
        wxTEST_DIALOG(c.run(), ExpectCancelled<wxFileDialog>(&seen));
        flushEvents(); // the native dialog's last work
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(seen.wildcard, c.wildcard);
        // The window style carries ordinary window bits as well, so it is masked to the five file
        // dialog flags before comparing. A flag too many fails like a missing one: Open, for
        // example, must not allow a multiple selection, while Add Movie(s) must.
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

// The question before an unsaved batch is thrown away, as it was asked.
struct QuestionSeen {
    int count = 0;
    wxString message, extended, yes, no, cancel;
};

// Answers the save question with a fixed button and keeps its texts. The answer is the code
// ShowModal() returns, so wxID_YES, wxID_NO and wxID_CANCEL stand for Save, Don't Save and Cancel.
class AnswerQuestion : public wxExpectModalBase<wxMessageDialog, AnswerQuestion> {
public:
    AnswerQuestion(QuestionSeen* seen, int answer) : m_seen(seen), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        ++m_seen->count;
        m_seen->message = box->GetMessage();
        m_seen->extended = box->GetExtendedMessage();
        // GTK writes the mnemonic with '_'.
        for (auto [label, text] : {std::pair{&m_seen->yes, box->GetYesLabel()}, {&m_seen->no, box->GetNoLabel()},
                                   {&m_seen->cancel, box->GetCancelLabel()}}) {
            // The labels are brought to the '&' form so that the test can compare them with one
            // spelling. `text` is a copy made by the loop, so the dialog's own label is not
            // touched.
            text.Replace("_", "&");
            *label = text;
        }
        return m_answer;
    }

private:
    QuestionSeen* m_seen;
    int m_answer;
};

// Runs three commands in six situations, 18 rounds, each with a new window since Close may destroy
// it. That is why this is a plain TEST holding the window in a pointer. A round prepares the
// batch, lists the dialogs it expects, runs the command, then checks the question, the effect, the
// unsaved mark and the list file.
TEST(UnsavedBatch, AskedBeforeCloseOpenAndClearThrowItAway)
{
    enum Command { CLOSE, OPEN, CLEAR };
    enum Situation { SAVED, CANCEL, DONT_SAVE, SAVE, SAVE_WITHOUT_FILE, SAVE_FAILS };
    const struct {
        Command command;
        const char* name;
        const char* question;
    } commands[] = {
        {CLOSE, "Close", "Do you want to save the changes to the batch before closing?"},
        {OPEN, "Open", "Do you want to save the changes to the batch before opening another batch list?"},
        {CLEAR, "Clear Batch", "Do you want to save the changes to the batch before clearing it?"},
    };
    // `asks` says whether the save question must appear and `goesOn` whether the command is then
    // carried out. For `saved`, two movies are written to the list and one is then removed from
    // the batch: Cancel and Don't Save leave 2 in the file, Save writes 1. With no file, or its
    // folder gone, loading fails and counts as -1.
    const struct {
        Situation situation;
        const char* name;
        bool asks;
        bool goesOn;
        int saved; // movies in the list file afterwards (-1: no file)
    } situations[] = {
        {SAVED, "nothing changed since the save", false, true, 2},
        {CANCEL, "Cancel", true, false, 2},
        {DONT_SAVE, "Don't Save", true, true, 2},
        {SAVE, "Save", true, true, 1},
        {SAVE_WITHOUT_FILE, "Save, Save As cancelled", true, false, -1},
        {SAVE_FAILS, "Save, the folder gone", true, false, -1},
    };
    for (const auto& command : commands) {
        for (const auto& situation : situations) {
            SCOPED_TRACE(wxString::Format("%s, %s", command.name, situation.name).utf8_string());
            auto main = std::make_unique<MainWindow>();
            Controller& controller = Controller::instance();
            TempDir dir;
            TempDir gone;
            // The list goes into a folder below `gone` that can be deleted while the TempDir
            // itself stays for its own cleanup. The movies are copied into `dir`, so losing that
            // folder affects nothing but the save.
            const wxString folder = situation.situation == SAVE_FAILS ? gone.file("sub") : dir.path();
            if (situation.situation == SAVE_FAILS) {
                ASSERT_TRUE(wxMkdir(folder));
            }
            const wxString list = folder + "/week.kbl";
            controller.addMovies(strings({dir.copyFixture("basic.mp4"), dir.copyFixture("mono_pcm.avi")}));
            if (situation.situation != SAVE_WITHOUT_FILE) {
                ASSERT_TRUE(controller.onFileSaveAsSelected(list));
            }
            // Adding the two movies set the mark and a successful Save As took it away, so at this
            // point it is left only in the situation that skipped Save As.
            EXPECT_EQ(controller.isBatchModified(), situation.situation == SAVE_WITHOUT_FILE);
            if (situation.situation != SAVED) {
                main->select({0});
                controller.onRemoveMovies();
                EXPECT_TRUE(controller.isBatchModified());
            }
            if (situation.situation == SAVE_FAILS) {
                // Done after the list was saved there, so the controller still remembers the path.
                // Answering Save then tries to write to it and fails, and the command has to stop
                // instead of losing the batch.
                ASSERT_TRUE(wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE));
            }
            // Taken after the removal: two paths when nothing changed since the save, one path in
            // the other situations.
            const std::vector<wxString> before = main->paths();

            // The dialogs expected, in order.
            const int answer = situation.situation == CANCEL      ? wxID_CANCEL
                               : situation.situation == DONT_SAVE ? wxID_NO
                                                                  : wxID_YES;
            QuestionSeen question;
            DialogSeen saveAs, open;
            // The hook keeps pointers to the expectations it is given, so these objects are
            // declared outside the block in which it lives. In a situation that asks nothing,
            // `asked` is not handed to the hook and its answer has no effect.
            AnswerQuestion asked(&question, answer);
            ExpectCancelled<wxFileDialog> savingAs(&saveAs);
            ExpectCancelled<wxFileDialog> opening(&open);
            {
                wxTestingModalHook hook(__FILE__, __LINE__);
                // The hook matches dialogs in the order they were added: the question, then Save
                // As if there is no file yet, then the chooser of Open. For Open with Save As
                // cancelled that means question and Save As, and no chooser. A dialog outside this
                // list is reported as a failure.
                if (situation.asks)
                    hook.AddExpectation(asked);
                if (situation.situation == SAVE_WITHOUT_FILE)
                    hook.AddExpectation(savingAs);
                if (command.command == OPEN && situation.goesOn)
                    hook.AddExpectation(opening);
                switch (command.command) {
                case CLOSE: main->window()->Close(); break;
                case OPEN: controller.onFileOpen(); break;
                case CLEAR: controller.onClearBatch(); break;
                }
                // Reports dialogs that were expected but did not appear; without this call a
                // question that was skipped would pass unnoticed here.
                hook.CheckUnmetExpectations();
            }
            // A closed frame is destroyed by the event loop and not inside Close(), so the events
            // have to be worked off before exists() can tell whether the window went away.
            flushEvents();

            if (situation.asks) {
                EXPECT_EQ(question.message, command.question);
                EXPECT_EQ(question.extended, "If you don't save, the changes will be lost.");
                EXPECT_EQ(question.yes, "&Save");
                EXPECT_EQ(question.no, "Do&n't Save");
                EXPECT_EQ(question.cancel, "&Cancel");
            }
            // Whether the command went on.
            switch (command.command) {
            case CLOSE: EXPECT_EQ(main->exists(), !situation.goesOn); break;
            case OPEN: EXPECT_EQ(open.count, situation.goesOn ? 1 : 0); break;
            case CLEAR: EXPECT_EQ(main->batch()->GetItemCount(), situation.goesOn ? 0 : int(before.size())); break;
            }
            // Clear Batch is left out because it empties the batch when it goes on. Open can be
            // checked even then: its chooser is cancelled, so the old batch has to be still in
            // place after the question was answered.
            if (main->exists() && command.command != CLEAR) {
                EXPECT_EQ(main->paths(), before) << "the batch is as it was";
            }
            if (main->exists() && !situation.goesOn) {
                EXPECT_TRUE(controller.isBatchModified()) << "still unsaved";
            }

            // What the list file holds now.
            BatchList reader;
            std::vector<batchJob*> jobs;
            // Read from disk in each round, whatever the command did. A load that fails becomes
            // -1, which keeps "no file" apart from a list holding 0 movies.
            const int result = reader.load(list, jobs);
            EXPECT_EQ(result == 0 ? int(jobs.size()) : -1, situation.saved);
            for (batchJob* job : jobs)
                delete job;
        }
    }
}

TEST_F(ControllerTest, WhatMarksTheBatchChanged)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    EXPECT_FALSE(controller.isBatchModified()) << "a new window";
    const wxString list = dir.file("week.kbl");
    // The steps run in this order on one window and build on each other, so moving or removing one
    // changes what the later ones start from. A step expecting false after a step that left false
    // shows that it doesn't set the mark; one following true shows that it clears it. The last row
    // expects true: emptying the batch is itself a change.
    const struct {
        const char* what;
        std::function<void()> change;
        bool modified;
    } steps[] = {
        {"adding a movie", [&] { controller.addMovies(strings({a})); }, true},
        {"saving", [&] { controller.onFileSaveAsSelected(list); }, false},
        {"a refused file", [&] { DialogRecorder d; controller.addMovies(strings({dir.file("none.mp4")})); }, false},
        {"adding a folder", [&] { DialogRecorder d; controller.addDirectory(dir.path()); }, true},
        {"Save", [&] { controller.onFileSave(); }, false},
        {"options cancelled", [&] {
             main.select({0});
             // Covers the dialog the next line opens. Without an object answering it, the command
             // would wait for a person.
             DialogRecorder d; // any dialog but a message box: cancelled
             controller.onConfigMovie();
         }, false},
        {"options applied", [&] {
             main.select({0});
             // The dialog is closed with wxID_OK and no option is edited, so accepting it is
             // enough to mark the batch as changed.
             wxTEST_DIALOG(controller.onConfigMovie(), wxExpectDismissableModal<MovieConfigDlg>(wxID_OK));
         }, true},
        {"opening", [&] { controller.onFileOpenSelected(list); }, false},
        {"removing a movie", [&] { main.select({0}); controller.onRemoveMovies(); }, true},
        {"a failed open", [&] { controller.onFileOpenSelected(dir.write("bad.kbl", "{")); }, false},
        {"a dropped movie", [&] {
             auto* files = dynamic_cast<wxFileDropTarget*>(main.window()->GetDropTarget());
             // Calls the drop target directly, as the toolkit does at the end of a drag, so no
             // real drag is needed. The events are worked off before the mark is read.
             files->OnDropFiles(10, 10, strings({b}));
             flushEvents();
         }, true},
        {"Clear Batch, not saved", [&] { wxTEST_DIALOG(controller.onClearBatch(), wxExpectModal<wxMessageDialog>(wxID_NO)); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(controller.isBatchModified(), step.modified);
    }
}

// Save has to forget week.kbl once another list failed to open, since the batch is then empty and
// no longer that list's. The test checks the controller, the menu item and, at the end, the file
// itself.
TEST_F(ControllerTest, FailedOpenLeavesNoCurrentFile)
{
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    const wxString list = dir.file("week.kbl");
    ASSERT_TRUE(controller.onFileSaveAsSelected(list));
    controller.onFileOpenSelected(list);
    EXPECT_TRUE(controller.canEnableFileSave());

    // The empty batch of a failed open has no file to be saved over.
    controller.onFileOpenSelected(dir.write("broken.kbl", "{"));
    EXPECT_EQ(main.batch()->GetItemCount(), 0);
    EXPECT_FALSE(controller.canEnableFileSave()) << "Save would write the empty batch over week.kbl";
    // The menu item's state is refreshed by update events, so these have to run before it is read.
    main.updateUI();
    EXPECT_FALSE(main.menuEnabled(frame::ID_MENU_SAVE));

    // Adding a movie and answering Save to the question asks for a name.
    controller.addMovies(strings({dir.copyFixture("mono_pcm.avi")}));
    DialogSeen saveAs;
    // Two dialogs are expected in this order: the save question, answered with Save, and then Save
    // As because no file is remembered. Cancelling the second has to stop the clearing too, so the
    // added movie is still there.
    wxTEST_DIALOG(controller.onClearBatch(), wxExpectModal<wxMessageDialog>(wxID_YES),
                  ExpectCancelled<wxFileDialog>(&saveAs));
    EXPECT_EQ(saveAs.count, 1);
    EXPECT_EQ(main.batch()->GetItemCount(), 1) << "not saved, not cleared";
    BatchList reader;
    std::vector<batchJob*> jobs;
    ASSERT_EQ(reader.load(list, jobs), 0);
    EXPECT_EQ(jobs.size(), 1u) << "week.kbl as it was";
    for (batchJob* job : jobs)
        delete job;
}

TEST_F(ControllerTest, SaveAsAsksBeforeReplacingTheFileTheAddedExtensionNames)
{
    // week.kbl holds one movie; "week" typed into the chooser (which asked
    // about "week", no file) would write over it.
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    const wxString list = dir.file("week.kbl");
    ASSERT_TRUE(controller.onFileSaveAsSelected(list));
    controller.addMovies(strings({dir.copyFixture("mono_pcm.avi")}));
    // Counts the jobs in the file on disk and frees them, as load() leaves them to the caller. It
    // is called once after each answer: 1 while the old list is kept, 2 once it is replaced.
    auto jobsIn = [&] {
        BatchList reader;
        std::vector<batchJob*> jobs;
        EXPECT_EQ(reader.load(list, jobs), 0);
        const size_t count = jobs.size();
        for (batchJob* job : jobs)
            delete job;
        return count;
    };

    // Starts as true so that the refused save has to change it. The second call starts from false
    // and has to turn it to true, so neither check can pass on a value left over.
    bool saved = true;
    wxTEST_DIALOG(saved = controller.onFileSaveAsSelected(dir.file("week")), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_FALSE(saved);
    EXPECT_EQ(jobsIn(), 1u) << "week.kbl as it was";
    EXPECT_FALSE(wxFileName::Exists(dir.file("week")));

    wxTEST_DIALOG(saved = controller.onFileSaveAsSelected(dir.file("week")), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_TRUE(saved);
    EXPECT_EQ(jobsIn(), 2u) << "replaced, as the user said";
}

TEST_F(ControllerTest, SaveAsGivesANameWithoutExtensionTheListsOne)
{
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    // The extension is added only when the file name has none: "week" becomes "week.kbl", while
    // "week.json" keeps its own.
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"week", "week.kbl"},
        {"week.kbl", "week.kbl"},
        {"week.json", "week.json"},
        {"my.lists/week", "my.lists/week.kbl"}, // a dot in a folder's name is no extension
    };
    ASSERT_TRUE(wxMkdir(dir.file("my.lists")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Controller::withListExtension(dir.file(c.typed)), dir.file(c.written));
    }
    EXPECT_TRUE(controller.onFileSaveAsSelected(dir.file("week")));
    EXPECT_TRUE(wxFileName::FileExists(dir.file("week.kbl")));
    EXPECT_FALSE(wxFileName::Exists(dir.file("week")));
    // Save writes to the file that was written.
    main.select({0});
    // Leaves the batch empty before saving. The file then loads without an error and holds 0 jobs,
    // which could not be so if Save had written elsewhere and left the one job from before.
    controller.onRemoveMovies();
    EXPECT_TRUE(controller.onFileSave());
    EXPECT_FALSE(wxFileName::Exists(dir.file("week")));
    BatchList reader;
    std::vector<batchJob*> jobs;
    ASSERT_EQ(reader.load(dir.file("week.kbl"), jobs), 0);
    EXPECT_TRUE(jobs.empty());
}

TEST_F(ControllerTest, FolderEncodedBeforeAddsOnlyItsMovies)
{
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    // What earlier sessions left: finished movies, and the hidden partial
    // file of one still being written (or never finished).
    dir.write("basic.kvc", "KVC");
    // The name is in capitals so that a check of the extension that minds upper and lower case
    // would fail here: the file would be tried as a movie, refused and logged.
    dir.write("MONO_PCM.KVC", "KVC");
    dir.write(".mono_pcm.kvc.part-Ab3xY9", "KVC");

    // Add Dir, and the folder dropped on the window.
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop ? "dropped" : "Add Dir");
        main.batch()->setModified(false); // cleared without a question
        // The second pass needs an empty batch, because the movies of the first would be refused
        // as already present and bring up the very box this test says must not appear.
        controller.onClearBatch();
        DialogRecorder dialogs;
        if (drop)
            controller.openOrAdd(strings({dir.path()}));
        else
            controller.addDirectory(dir.path());
        EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
        EXPECT_TRUE(dialogs.messages.empty()) << "no \"invalid files\" box";
        EXPECT_EQ(main.logText(), "");
    }
}

TEST_F(ControllerTest, VisitWebsiteWithoutABrowserShowsNothing)
{
    // No browser to be found: an empty PATH and no BROWSER.
    TempDir empty;
    wxString path, browser;
    // Whether each variable was set is remembered apart from its value, so that one which didn't
    // exist isn't created as an empty one afterwards. The environment belongs to the whole test
    // process.
    const bool hadPath = wxGetEnv("PATH", &path);
    const bool hadBrowser = wxGetEnv("BROWSER", &browser);
    wxSetEnv("PATH", empty.path());
    wxUnsetEnv("BROWSER");

    // What the toolkit would report: an error logged shows as its own box.
    struct Recorder : wxLog {
        std::vector<wxString> lines;
        void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
        {
            // In wxLog a smaller level is more severe, so this keeps errors and warnings and lets
            // messages and debug output pass.
            if (level <= wxLOG_Warning)
                lines.push_back(text);
        }
    };
    auto* recorder = new Recorder;
    // SetActiveTarget() hands back the former target without deleting it. Both objects are
    // therefore the test's to look after: the old one is put back and the recorder deleted after
    // its lines were read.
    wxLog* old = wxLog::SetActiveTarget(recorder);
    main.notebook()->SetSelection(0);
    DialogRecorder dialogs;
    controller.onVisitWebsite();
    flushEvents();
    // Messages can wait in the log until it is flushed, so this comes before the recorder is taken
    // out; otherwise they could go to the old target.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(old);
    if (hadPath)
        wxSetEnv("PATH", path);
    if (hadBrowser)
        wxSetEnv("BROWSER", browser);

    // front() is evaluated only when the check fails, that is when there is a line to show, so it
    // is not called on an empty vector.
    EXPECT_TRUE(recorder->lines.empty()) << recorder->lines.front();
    delete recorder;
    EXPECT_TRUE(dialogs.messages.empty() && dialogs.others.empty());
    EXPECT_EQ(main.notebook()->GetSelection(), 0) << "the Batch page stays in front";
    EXPECT_LE(countLines(main.logText(), "Couldn't open https://kilnencoder.org/"), 1) << main.logText();
}

// A batch list of many jobs (KILN_HUGE_JOBS, 20000 unless set), all made
// from one probed movie, opened in the window: timed, printed.
TEST_F(ControllerTest, HugeBatchListOpensQuickly)
{
    long count = 20000;
    wxString given;
    if (wxGetEnv("KILN_HUGE_JOBS", &given))
        given.ToLong(&count);
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    // Points into the batch, so it is valid only until the list is opened further down and
    // replaces the jobs. The loop that copies from it ends before that.
    const batchJob* model = main.batch()->jobAt(0);
    std::vector<batchJob*> jobs;
    for (long i = 0; i < count; ++i) {
        // The contents of info and options are copied, not the pointers, so that each job has
        // records of its own. The path then has to differ from job to job: with 20000 jobs they
        // run from movie000000.mp4 to movie019999.mp4. No such files exist, as opening a list
        // doesn't probe the movies.
        batchJob* job = newBatchJob();
        *job->info = *model->info;
        *job->options = *model->options;
        job->info->path = dir.file(wxString::Format("movie%06ld.mp4", i));
        jobs.push_back(job);
    }
    const wxString list = dir.file("huge.kbl");
    BatchList writer;
    ASSERT_EQ(writer.save(list, jobs), 0);
    for (batchJob* job : jobs)
        delete job;

    wxStopWatch reading;
    {
        // Times the file reading alone, with the freeing of the jobs, so the two printed numbers
        // show how much of the opening is spent in the window. The times are printed and not
        // checked, as they depend on the machine.
        BatchList reader;
        std::vector<batchJob*> read;
        ASSERT_EQ(reader.load(list, read), 0);
        for (batchJob* job : read)
            delete job;
    }
    const long readMs = reading.Time();
    wxStopWatch clock;
    controller.onFileOpenSelected(list);
    const long ms = clock.Time();
    std::printf("opening %ld jobs took %ld ms (reading the file alone %ld ms)\n", count, ms, readMs);
    ASSERT_EQ(main.batch()->GetItemCount(), int(count));
    EXPECT_EQ(main.paths().back(), dir.file(wxString::Format("movie%06ld.mp4", count - 1)));
    EXPECT_FALSE(controller.isBatchModified());
    EXPECT_EQ(main.logText(), "");
    EXPECT_TRUE(controller.canEnableFileSave());

    // Again, with Cancel pressed in the progress box as soon as it shows.
    struct PressCancel : wxEventFilter {
        bool pressed = false;
        // An event filter sees events before their handlers do. The first one coming from a
        // progress dialog is used as the sign that the box is there, and Cancel is pressed from
        // inside it while the list is still being loaded.
        int FilterEvent(wxEvent& event) override
        {
            auto* box = dynamic_cast<wxGenericProgressDialog*>(event.GetEventObject());
            if (box != nullptr && !pressed) {
                // Set before the click is sent: ProcessEvent() runs the filters again, and the
                // click comes from the same box. Set afterwards, the filter would call itself
                // without end.
                pressed = true;
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(box);
                box->GetEventHandler()->ProcessEvent(click);
            }
            return Event_Skip;
        }
    } cancel;
    main.batch()->setModified(false);
    main.notebook()->SetSelection(0);
    // The box shows at once: a fast machine opens the whole list within
    // the usual moment.
    controller.setLoadProgressDelay(0);
    wxEvtHandler::AddFilter(&cancel);
    controller.onFileOpenSelected(list);
    wxEvtHandler::RemoveFilter(&cancel);
    // The controller outlives this test, so the delay is put back, and it is done before the
    // assertion below, which would leave the function on failure. The filter is removed first for
    // the same reason, being a local object.
    controller.setLoadProgressDelay(300);
    ASSERT_TRUE(cancel.pressed) << "no progress box";
    const int loaded = main.batch()->GetItemCount();
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, int(count));
    // The loaded part has to be the beginning of the list without gaps: if 500 jobs were loaded,
    // the last row is movie000499.mp4.
    EXPECT_EQ(main.paths().back(), dir.file(wxString::Format("movie%06d.mp4", loaded - 1)));
    EXPECT_EQ(main.logText(), wxString::Format("Opening %s was stopped: the batch holds %d of its %ld movies.\n", list,
                                               loaded, count));
    EXPECT_EQ(main.notebook()->GetSelection(), 1);
    EXPECT_FALSE(controller.canEnableFileSave()) << "Save would write the part over the whole list";
}

// The folder in the path doesn't exist, so the file can't be created. The path must not be
// remembered after that, and the movie stays in the batch for another try.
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
    // The two texts fail at different stages: the first can't be parsed, the second is valid JSON
    // but has no job list. The code in the log line tells them apart.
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
        // Gives each round a filled batch, so that the count of 0 below is the work of the failed
        // open and not left from the round before.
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
    // Page 0 is the batch and page 1 the log. Information is written without changing the page,
    // while warnings and errors bring the log to the front; each case goes back to page 0 first so
    // that the change can be seen.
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
        // Reads the style at a position inside the word just written; the log was cleared before,
        // so it can't belong to an older line.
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
    // An ASSERT that fails inside `body` returns from the lambda only, so the old working folder
    // is restored all the same. The calling test then goes on, and its later checks still run.
    body();
    wxSetWorkingDirectory(old);
}

TEST_F(ControllerTest, ViewManualWithoutTheManual)
{
    inFolder(dir.path(), [&] {
        // Checked first because onViewManual() would open a manual it finds. If this fails, the
        // lambda ends here and no viewer is started.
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
    // An empty working folder, so that a manual found in the loop can't have come from there, the
    // first place looked in.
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
    // Creates the folders leading to `name` and a small file there, and returns its full path. It
    // serves for the program as well as the manual: the program file is not run, only its place
    // matters.
    const auto put = [&](const wxString& name) {
        EXPECT_TRUE(wxFileName::Mkdir(wxFileName(dir.file(name)).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        return dir.write(name, "%PDF-1.4\n");
    };
    // These two lie in wait before the loop starts. The first must lose to the manual right beside
    // the program in "both/bin"; the second is in another product's documentation folder and must
    // not be taken, so the expected result there is an empty string.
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
        // At least three, as further folders may follow. For P/bin/kiln-encoder the first three
        // are the working folder, P/bin and P/share/doc/KilnEncoder.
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
    // One drop mixes a folder and a single file, and the rows follow the order of the drop: the
    // folder's movie, then the file. The text file in the folder brings the same single box as Add
    // Dir.
    EXPECT_TRUE(files->OnDropFiles(10, 10, strings({folder.path(), b})));
    flushEvents();
    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, INVALID_TEXT);
    EXPECT_TRUE(main.logText().Contains("'" + text + "' doesn't seem to be an importable movie.\n"));

    // One batch list alone is opened in place of the batch (the cleared
    // batch is not saved over it).
    controller.onFileSaveAsSelected(dir.file("two.kbl"));
    // Nothing is unsaved here, so this shows no box, but the clearing itself marks the batch as
    // changed. That is why the drop below asks: of the 2 messages counted, one is from the first
    // drop and one is the save question.
    controller.onClearBatch();
    dialogs.answer = wxID_NO;
    EXPECT_TRUE(files->OnDropFiles(10, 10, strings({dir.file("two.kbl")})));
    flushEvents();
    EXPECT_EQ(main.paths(), (std::vector<wxString>{a, b}));
    EXPECT_EQ(dialogs.messages.size(), 2u) << "the save question before the list replaces the batch";

    // The log takes drops too.
    wxDropTarget* logTarget = main.log()->GetTextCtrl()->GetDropTarget();
    ASSERT_NE(dynamic_cast<wxFileDropTarget*>(logTarget), nullptr);
}

} // namespace
