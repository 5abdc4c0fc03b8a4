// The main window: its controls, the enable rule of every command in every
// state of a session, the close handler, the preview check boxes, and one
// run through the window with real clicks and keys.
#include <gtest/gtest.h>

#include <climits>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "core/sessionevents.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/eventhandler.h"
#include "gui/frameview.h"
#include "gui/logview.h"
#include "gui/settings.h"
#include "guitest.h"
#include "importers/importerregistry.h"
#include "mainwindowtest.h"
#include "settingstest.h"

namespace {

// A dialog that no test answered: the test fails, the dialog is cancelled
// instead of waiting for a person.
class UnexpectedDialogs : public wxModalDialogHook {
public:
    // Registering puts this hook in front of the hooks registered before it, and wxWidgets asks
    // the latest one first. A hook that a test registers for its own dialogs therefore answers
    // before this one, which sees only what is left over.
    UnexpectedDialogs() { Register(); }
    ~UnexpectedDialogs() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        // A message box says what it wants in its message, while other dialogs can be told apart
        // only by their title. The cast gives null for those, and the failure text then falls back
        // to the title.
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        ADD_FAILURE() << "unexpected dialog: " << (box != nullptr ? box->GetMessage() : dialog->GetTitle());
        // Any answer other than wxID_NONE becomes the result of ShowModal at once and the dialog
        // never appears, so the run cannot hang here. ADD_FAILURE does not return, so the code
        // that opened the dialog carries on as if it had been cancelled.
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// The program's set-up, and any dialog no test expects is a failure.
class FrameEnvironment : public ProgramEnvironment {
public:
    void SetUp() override
    {
        ProgramEnvironment::SetUp();
        // The hook goes in after the base set-up and TearDown takes it out before the base
        // tear-down, so it is registered only while the program's set-up is in force.
        m_dialogs = std::make_unique<UnexpectedDialogs>();
    }
    void TearDown() override
    {
        m_dialogs.reset();
        ProgramEnvironment::TearDown();
    }

private:
    std::unique_ptr<UnexpectedDialogs> m_dialogs;
};
// The environment has to be registered before the tests start, so this is done while globals are
// initialised. GoogleTest takes ownership of the object and deletes it, so nothing here may do so;
// the variable exists only to have an initialiser that makes the call.
[[maybe_unused]] testing::Environment* const programEnvironment =
    testing::AddGlobalTestEnvironment(new FrameEnvironment);

using F = frame;

// Checks a fresh window against tables in a fixed order: size, controls, the controller's
// pointers, menus, tools. An added, removed or moved menu item or tool has to be changed in the
// matching table too, as both the counts and the order are compared.
TEST(MainWindowLayout, ControlsMenusAndTools)
{
    MainWindow main;
    frame* window = main.window();

    // Not resizable; sized by its contents, not by the size asked for.
    EXPECT_EQ(window->GetWindowStyleFlag() & (wxRESIZE_BORDER | wxMAXIMIZE_BOX), 0);
    EXPECT_EQ(window->GetName(), "frame");
    EXPECT_EQ(window->GetId(), F::ID_FRAME);
    auto* panel = wxStaticCast(main.child(F::ID_PANEL), wxPanel);
    // The frame's client area equals the panel, and the panel equals the least size its sizer
    // accepts, so the controls decide the window's size. Equal minimum and maximum sizes below
    // then pin it there.
    EXPECT_EQ(window->GetClientSize(), panel->GetSize());
    EXPECT_EQ(panel->GetSize(), panel->GetSizer()->GetMinSize());
    EXPECT_NE(window->GetSize(), wxSize(640, 480));
    EXPECT_EQ(window->GetMinSize(), window->GetSize());
    EXPECT_EQ(window->GetMaxSize(), window->GetSize());

    // Each row gives the id to look up, the wxWidgets class the control must be or derive from,
    // and its window name. A null name means that the name is not checked, as for the batch view.
    const struct {
        int id;
        wxClassInfo* type;
        const char* name;
    } controls[] = {
        {F::ID_PANEL, wxCLASSINFO(wxPanel), "panel"},
        {F::ID_FRAMEVIEW_ORIGINAL, wxCLASSINFO(FrameView), "FrameView"},
        {F::ID_FRAMEVIEW_KILN, wxCLASSINFO(FrameView), "FrameView"},
        {BatchView::ID_BATCHVIEW, wxCLASSINFO(BatchView), nullptr},
        {F::ID_NOTEBOOK, wxCLASSINFO(wxNotebook), "notebook"},
        {LogView::ID_LOGVIEW, wxCLASSINFO(LogView), "LogView"},
        {F::ID_CHOICE_IMPORTER, wxCLASSINFO(wxChoice), "choice"},
        {F::ID_STATIC_TOTAL, wxCLASSINFO(wxStaticText), "staticText"},
        {F::ID_GAUGE_TOTAL, wxCLASSINFO(wxGauge), "gauge"},
        {F::ID_STATIC_CURRENT, wxCLASSINFO(wxStaticText), "staticText"},
        {F::ID_GAUGE_CURRENT, wxCLASSINFO(wxGauge), "gauge"},
        {F::ID_CHECK_SHOW_ORIGINAL, wxCLASSINFO(wxCheckBox), "check"},
        {F::ID_CHECK_SHOW_KILN, wxCLASSINFO(wxCheckBox), "check"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        wxWindow* control = main.child(c.id);
        // Stops the test before the missing control is dereferenced; the trace above tells which
        // id was looked for.
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->IsKindOf(c.type));
        if (c.name != nullptr) {
            EXPECT_EQ(control->GetName(), c.name);
        }
    }
    EXPECT_EQ(main.child(F::ID_FRAMEVIEW_ORIGINAL)->GetSize(), wxSize(400, 225));
    EXPECT_EQ(main.child(F::ID_FRAMEVIEW_KILN)->GetSize(), wxSize(400, 225));
    EXPECT_EQ(main.child(F::ID_GAUGE_TOTAL)->GetSize().x, 400);
    // Progress is posted to this gauge in units of this range, so 100 is full. The progress test
    // further down counts on it when it expects 250 to show as 100.
    EXPECT_EQ(wxStaticCast(main.child(F::ID_GAUGE_TOTAL), wxGauge)->GetRange(), 100);

    // The controller got the ten controls.
    Controller& controller = Controller::instance();
    // These compare addresses, not ids: the controller must point at the very controls of this
    // window, so that what it updates is what the user sees.
    EXPECT_EQ(controller.m_batchView, main.child(BatchView::ID_BATCHVIEW));
    EXPECT_EQ(controller.m_frameView1, main.child(F::ID_FRAMEVIEW_ORIGINAL));
    EXPECT_EQ(controller.m_frameView2, main.child(F::ID_FRAMEVIEW_KILN));
    EXPECT_EQ(controller.m_logView, main.child(LogView::ID_LOGVIEW));
    EXPECT_EQ(controller.m_notebook, main.child(F::ID_NOTEBOOK));
    EXPECT_EQ(controller.m_progressBarTotal, main.child(F::ID_GAUGE_TOTAL));
    EXPECT_EQ(controller.m_progressStaticTotal, main.child(F::ID_STATIC_TOTAL));
    EXPECT_EQ(controller.m_progressBarCurrent, main.child(F::ID_GAUGE_CURRENT));
    EXPECT_EQ(controller.m_progressStaticCurrent, main.child(F::ID_STATIC_CURRENT));
    EXPECT_EQ(controller.m_importerChoice, main.child(F::ID_CHOICE_IMPORTER));

    // Both importers run here; DirectShow is chosen.
    auto* choice = wxStaticCast(main.child(F::ID_CHOICE_IMPORTER), wxChoice);
    EXPECT_EQ(choice->GetStrings(), (strings({"DirectShow", "QuickTime"})));
    EXPECT_EQ(choice->GetSelection(), 0);

    wxNotebook* notebook = main.notebook();
    ASSERT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetPageText(0), "Batch");
    EXPECT_EQ(notebook->GetPageText(1), "Log");
    EXPECT_EQ(notebook->GetSelection(), 0);

    // Menus and their items in order (0: a separator).
    const struct {
        const char* title;
        std::vector<int> items;
    } menus[] = {
        {"File",
         {F::ID_MENU_OPEN, F::ID_MENU_SAVE, F::ID_MENU_SAVE_AS, 0, F::ID_MENU_ADD_DIR, F::ID_MENU_ADD_MOVIES, 0,
          F::ID_MENU_EXIT}},
        {"Edit", {F::ID_MENU_CLEAR_BATCH, F::ID_MENU_CLEAR_LOG, 0, F::ID_MENU_PREFERENCES}},
        {"Batch", {F::ID_MENU_CONFIG_MOVIE, F::ID_MENU_REMOVE_MOVIES}},
        {"Encode", {F::ID_MENU_START_ENCODE, F::ID_MENU_STOP_ENCODE}},
        {"Help", {F::ID_MENU_VIEW_MANUAL, F::ID_MENU_VISIT_WEBSITE, 0, F::ID_MENU_ABOUT}},
    };
    wxMenuBar* bar = window->GetMenuBar();
    // The loop below indexes both the bar and the table up to 5, so a different count must end the
    // test here.
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    for (size_t m = 0; m < 5; ++m) {
        EXPECT_EQ(bar->GetMenuLabelText(m), menus[m].title);
        const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
        // Equal sizes keep the running index inside the table's row while the loop walks the
        // menu's own list.
        ASSERT_EQ(items.size(), menus[m].items.size()) << menus[m].title;
        size_t i = 0;
        for (const wxMenuItem* item : items) {
            const int id = menus[m].items[i++];
            EXPECT_EQ(item->IsSeparator(), id == 0);
            // The 0 in the table only marks a separator and is not the id that wxWidgets gives
            // one, so ids are compared for real items only.
            if (id != 0) {
                EXPECT_EQ(item->GetId(), id);
            }
        }
    }
    // GetItemLabelText returns the label without mnemonic and shortcut, so this expects only the
    // words the user reads.
    EXPECT_EQ(bar->FindItem(F::ID_MENU_ADD_MOVIES)->GetItemLabelText(), "Add Movie(s)");

    const struct {
        int id;
        const char* label;
        const char* tip;
    } tools[] = {
        {F::ID_TOOL_ADD_DIR, "Add Dir", "Add a folder of movies to the batch."},
        {F::ID_TOOL_ADD_MOVIES, "Add Movie(s)", "Add movies to the batch."},
        {F::ID_TOOL_CONFIG_MOVIE, "Config Movie", "Configure selected movie in the batch."},
        {F::ID_TOOL_REMOVE_MOVIES, "Remove Movie(s)", "Remove movies from the batch."},
        {wxID_SEPARATOR, "", ""},
        {F::ID_TOOL_START_ENCODE, "Start Encode", "Starts the encode session."},
        {F::ID_TOOL_STOP_ENCODE, "Stop Encode", "Stops the active encode session."},
        {wxID_SEPARATOR, "", ""},
        {F::ID_TOOL_CLEAR_LOG, "Clear Log", "Clear the log."},
    };
    wxToolBar* toolBar = window->GetToolBar();
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(toolBar->GetId(), F::ID_TOOLBAR);
    EXPECT_EQ(toolBar->GetName(), "toolbar");
    // The count includes separators, which is why the table has rows for them: seven tools and two
    // separators make nine positions.
    ASSERT_EQ(toolBar->GetToolsCount(), std::size(tools));
    for (size_t i = 0; i < std::size(tools); ++i) {
        const wxToolBarToolBase* tool = toolBar->GetToolByPos(int(i));
        SCOPED_TRACE(tools[i].label);
        // A separator has no label, tip or picture worth comparing, so its position is all that is
        // checked.
        if (tools[i].id == wxID_SEPARATOR) {
            EXPECT_TRUE(tool->IsSeparator());
            continue;
        }
        EXPECT_EQ(tool->GetId(), tools[i].id);
        EXPECT_EQ(tool->GetLabel(), tools[i].label);
        EXPECT_EQ(tool->GetShortHelp(), tools[i].tip);
        // Each tool shows its own 32x32 picture.
        ASSERT_TRUE(tool->GetNormalBitmap().IsOk());
        EXPECT_EQ(tool->GetNormalBitmap().GetSize(), wxSize(32, 32));
    }
    EXPECT_FALSE(F::GetBitmapResource("../res/unknown.png").IsOk());
    EXPECT_TRUE(F::GetIconResource("WXICON_AAA").IsOk());

    saveScreenshot(window, "main-empty");
}

// Which commands and controls are enabled in each state.
enum State { IDLE_EMPTY, IDLE_ONE, IDLE_TWO, RUNNING_ONE, RUNNING_TWO, FINISHED_ONE, FINISHED_TWO, STATES };
// Indexed by State, so the order must match the enum. A new state goes before STATES and needs a
// name here and a column in each row of RULES; a row left short would compile, with false in the
// last column.
const char* const STATE_NAMES[STATES] = {"idle, empty batch",     "idle, one selected",    "idle, two selected",
                                         "running, one selected", "running, two selected", "finished, one selected",
                                         "finished, two selected"};

// Whether the batch has been saved to or opened from a file.
enum BatchFile { ANY_BATCH, NO_FILE, NAMED_FILE };

// One row covers the menu item and the tool of the same command, so the two cannot drift apart
// unnoticed. A row for a control leaves both at 0 and uses the third id.
struct Rule {
    const char* command;
    int menu;    // 0: none
    int tool;    // 0: none
    int control; // a control's id instead (0: none)
    // Indexed by State. Config Movie has 1 at positions 1 and 5, IDLE_ONE and FINISHED_ONE: it
    // needs exactly one selected row and no running session.
    bool enabled[STATES];
    BatchFile batchFile = ANY_BATCH; // checked only in states where the batch is so
};
// clang-format off
const Rule RULES[] = {
    //                                                             idle         running  finished
    //                                                             0  1  2      1  2     1  2
    {"Open", F::ID_MENU_OPEN, 0, 0,                               {1, 1, 1,     0, 0,    1, 1}},
    {"Save (no file yet)", F::ID_MENU_SAVE, 0, 0,                 {0, 0, 0,     0, 0,    0, 0}, NO_FILE},
    {"Save (a file named)", F::ID_MENU_SAVE, 0, 0,                {1, 1, 1,     0, 0,    1, 1}, NAMED_FILE},
    {"Save As", F::ID_MENU_SAVE_AS, 0, 0,                         {1, 1, 1,     0, 0,    1, 1}},
    {"Add Dir", F::ID_MENU_ADD_DIR, F::ID_TOOL_ADD_DIR, 0,        {1, 1, 1,     0, 0,    1, 1}},
    {"Add Movie(s)", F::ID_MENU_ADD_MOVIES, F::ID_TOOL_ADD_MOVIES, 0, {1, 1, 1, 0, 0,    1, 1}},
    {"Exit", F::ID_MENU_EXIT, 0, 0,                               {1, 1, 1,     1, 1,    1, 1}},
    {"Clear Batch", F::ID_MENU_CLEAR_BATCH, 0, 0,                 {0, 1, 1,     0, 0,    1, 1}},
    {"Clear Log", F::ID_MENU_CLEAR_LOG, F::ID_TOOL_CLEAR_LOG, 0,  {1, 1, 1,     1, 1,    1, 1}},
    {"Preferences", F::ID_MENU_PREFERENCES, 0, 0,                 {1, 1, 1,     1, 1,    1, 1}},
    {"Config Movie", F::ID_MENU_CONFIG_MOVIE, F::ID_TOOL_CONFIG_MOVIE, 0, {0, 1, 0, 0, 0, 1, 0}},
    {"Remove Movie(s)", F::ID_MENU_REMOVE_MOVIES, F::ID_TOOL_REMOVE_MOVIES, 0, {0, 1, 1, 0, 0, 1, 1}},
    {"Start Encode", F::ID_MENU_START_ENCODE, F::ID_TOOL_START_ENCODE, 0, {0, 1, 1, 0, 0, 1, 1}},
    {"Stop Encode", F::ID_MENU_STOP_ENCODE, F::ID_TOOL_STOP_ENCODE, 0, {0, 0, 0, 1, 1, 0, 0}},
    {"View Manual", F::ID_MENU_VIEW_MANUAL, 0, 0,                 {1, 1, 1,     1, 1,    1, 1}},
    {"Visit Website", F::ID_MENU_VISIT_WEBSITE, 0, 0,             {1, 1, 1,     1, 1,    1, 1}},
    {"About", F::ID_MENU_ABOUT, 0, 0,                             {1, 1, 1,     1, 1,    1, 1}},
    {"importer choice", 0, 0, F::ID_CHOICE_IMPORTER,              {1, 1, 1,     0, 0,    1, 1}},
    {"batch view", 0, 0, BatchView::ID_BATCHVIEW,                 {1, 1, 1,     0, 0,    1, 1}},
    {"Show Original Frame", 0, 0, F::ID_CHECK_SHOW_ORIGINAL,      {1, 1, 1,     1, 1,    1, 1}},
    {"Show Kiln Frame", 0, 0, F::ID_CHECK_SHOW_KILN,              {1, 1, 1,     1, 1,    1, 1}},
};
// clang-format on

void checkRules(const MainWindow& main, State state)
{
    SCOPED_TRACE(STATE_NAMES[state]);
    // The enabled states are read only after this update; without it the checks could see those of
    // the previous state.
    main.updateUI();
    // An empty path means the batch has no file yet. The two Save rows name the same menu item
    // with different expectations, and this value picks exactly one of them for each call.
    const BatchFile batchFile = Controller::instance().m_batchList.getPath().empty() ? NO_FILE : NAMED_FILE;
    for (const Rule& rule : RULES) {
        if (rule.batchFile != ANY_BATCH && rule.batchFile != batchFile)
            continue;
        const bool expected = rule.enabled[state];
        if (rule.menu != 0) {
            EXPECT_EQ(main.menuEnabled(rule.menu), expected) << "menu " << rule.command;
        }
        if (rule.tool != 0) {
            EXPECT_EQ(main.toolEnabled(rule.tool), expected) << "tool " << rule.command;
        }
        if (rule.control != 0) {
            EXPECT_EQ(main.child(rule.control)->IsEnabled(), expected) << rule.command;
        }
    }
}

// Takes one window through the states in sequence, each step building on the batch, selection and
// file name left by the one before. Moving a step changes the state that the later checks
// describe.
TEST(MainWindowRules, EveryCommandInEveryState)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    checkRules(main, IDLE_EMPTY);

    controller.addMovies(strings({longMovie(dir), dir.copyFixture("basic.mp4")}));
    // Rows 0 and 1 are selected below, so both movies must have made it into the list. The long
    // one comes first to give the running checks time.
    ASSERT_EQ(main.batch()->GetItemCount(), 2);
    main.select({1});
    checkRules(main, IDLE_ONE);
    main.select({0, 1});
    checkRules(main, IDLE_TWO);
    // From here on the batch has a file name.
    controller.onFileSaveAsSelected(dir.file("batch.kbl"));
    // The same state as before, but now with a path: the Save row for NAMED_FILE applies and
    // expects the item enabled, where the row for NO_FILE expected it disabled a moment ago.
    checkRules(main, IDLE_TWO);

    // Two selected rows stay selected when the session starts.
    controller.onStartSession();
    ASSERT_TRUE(controller.isSessionRunning());
    EXPECT_EQ(main.batch()->GetSelectedItemsCount(), 2);
    checkRules(main, RUNNING_TWO);
    // The batch view is disabled while a session runs, as its rule demands, so a user could not
    // make this selection. Setting it from code is how the test reaches the state with one
    // selected row.
    main.select({0});
    checkRules(main, RUNNING_ONE);
    // The session runs on its own thread and could finish during the checks. They would then fail
    // for the wrong reason, so this tells a movie that was too short from a broken rule.
    ASSERT_TRUE(controller.isSessionRunning()) << "the session ended before the checks did";
    controller.onStopSession();
    EXPECT_FALSE(controller.isSessionRunning());
    // Stopping by hand drops the thread before the call returns. A session that ends by itself
    // keeps it, as checked below, so a thread pointer that is set does not mean that a session is
    // running.
    EXPECT_EQ(controller.m_transcodeThread, nullptr);
    // Row 0 is still selected from the running check, which makes this the idle state with one
    // row.
    checkRules(main, IDLE_ONE);

    // A session that ends by itself; one selected row is deselected at the
    // start.
    controller.onClearBatch();
    // The folder already holds a copy named basic.mp4 from the first batch, so this copy gets a
    // name of its own.
    controller.addMovies(strings({dir.copyFixture("basic.mp4", "a.mp4"), dir.copyFixture("mono_pcm.avi")}));
    main.select({0});
    {
        DialogRecorder dialogs;
        controller.onStartSession();
        EXPECT_EQ(main.batch()->GetSelectedItemsCount(), 0);
        // Waits for the natural end with the recorder still alive, as the summary dialog must
        // reach it and not the hook that fails the test.
        ASSERT_TRUE(waitForSessionEnd());
        EXPECT_EQ(dialogs.messages.size(), 1u) << "the summary; log:\n" << main.logText();
    }
    EXPECT_NE(controller.m_transcodeThread, nullptr) << "the thread of a finished session stays until the next";
    // Starting the session cleared the selection, so the finished states need their rows selected
    // anew.
    main.select({0});
    checkRules(main, FINISHED_ONE);
    main.select({0, 1});
    checkRules(main, FINISHED_TWO);
}

TEST(MainWindowRules, SaveBeforeAndAfterSaveAs)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    main.updateUI();
    // Having movies in the batch is not enough for Save; the item waits for a path. The state is
    // refreshed again after Save As, before the second look.
    EXPECT_FALSE(main.menuEnabled(F::ID_MENU_SAVE));
    controller.onFileSaveAsSelected(dir.file("list.kbl"));
    main.updateUI();
    EXPECT_TRUE(main.menuEnabled(F::ID_MENU_SAVE));
}

TEST(MainWindowClose, DuringASessionAsksFirst)
{
    // Held by pointer because the test outlives the window: the first one is closed for good and a
    // second takes its place further down.
    auto main = std::make_unique<MainWindow>();
    Controller& controller = Controller::instance();
    TempDir dir;
    controller.addMovies(strings({longMovie(dir)}));
    controller.onStartSession();
    ASSERT_TRUE(controller.isSessionRunning());

    // No, through File > Exit: everything goes on.
    {
        DialogRecorder dialogs(wxID_NO);
        main->window()->ProcessCommand(F::ID_MENU_EXIT);
        flushEvents();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].message, "A transcode session is in operation! Quit?");
        EXPECT_EQ(dialogs.messages[0].caption, "Kiln Encoder");
        EXPECT_TRUE(dialogs.messages[0].warning());
        // Masking with both button sets shows that Yes and No are there and that OK is not, while
        // other style bits such as the icon are ignored.
        EXPECT_EQ(dialogs.messages[0].style & (wxYES_NO | wxOK), wxYES_NO);
    }
    // The window is used again right below, so a window that went in spite of the No must end the
    // test here.
    ASSERT_TRUE(main->exists());
    EXPECT_FALSE(main->window()->IsBeingDeleted());
    EXPECT_TRUE(controller.isSessionRunning());

    // Yes, through the close box: the session stops, then the window goes.
    {
        DialogRecorder dialogs(wxID_YES);
        main->window()->Close();
        EXPECT_EQ(dialogs.messages.size(), 1u);
    }
    // Checked before any events are flushed: the session must be over and its thread gone by the
    // time Close returns, not at some later moment.
    EXPECT_FALSE(controller.isSessionRunning());
    EXPECT_EQ(controller.m_transcodeThread, nullptr);
    // A top-level window is only marked for deletion when it closes and is deleted once events are
    // handled, so its absence can be checked only after this.
    flushEvents();
    EXPECT_FALSE(main->exists());
    EXPECT_EQ(controller.m_batchView, nullptr) << "the controller lets go of the window's controls";
    EXPECT_EQ(controller.m_frameView1, nullptr);
    // The session payload outlives the window, so a pane pointer left in it would dangle when the
    // next picture arrives.
    EXPECT_EQ(controller.m_sessionPayload.preview.originalPane, nullptr) << "the session keeps no pane of the window";
    EXPECT_EQ(controller.m_sessionPayload.preview.compressedPane, nullptr);

    // Without a session nothing is asked.
    main = std::make_unique<MainWindow>();
    DialogRecorder dialogs;
    main->window()->Close();
    flushEvents();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(main->exists());
}

TEST(MainWindowClose, LateSessionEventsFindNothingToActOn)
{
    // A stopped session's last events are still queued when the window
    // goes: handled afterwards, they touch no control (nor assert).
    {
        // Created and destroyed at once, which leaves the controller in the state after a close,
        // with its control pointers null.
        MainWindow main;
    }
    // The event handler belongs to the controller and not to the window, so it can still be posted
    // to after the window has gone.
    wxEvtHandler* handler = Controller::instance().m_eventHandler.get();
    postLogError(handler, "late error\n");
    postLogWarning(handler, "late warning\n");
    postLogInfo(handler, "late info\n");
    postProgressTotal(handler, 50);
    postProgressTotalText(handler, "late");
    postProgressCurrent(handler, 50);
    postProgressCurrentText(handler, "late");
    postFramesUpdated(handler);
    postFramesClear(handler);
    // Posting only queues the events; they are handled here, one of each kind, with no window
    // left.
    flushEvents();
    EXPECT_EQ(Controller::instance().m_logView, nullptr);
}

TEST(MainWindowProgress, ValuesOutsideTheGaugesShowFullOrEmpty)
{
    // A movie's times may run past its probed duration: the gauges show
    // such a value as full, and one below zero as empty.
    MainWindow main;
    wxEvtHandler* handler = Controller::instance().m_eventHandler.get();
    auto* total = wxStaticCast(main.child(F::ID_GAUGE_TOTAL), wxGauge);
    auto* current = wxStaticCast(main.child(F::ID_GAUGE_CURRENT), wxGauge);
    // Covers both ends, the first value beyond each, and the extremes of int, where arithmetic
    // done before limiting the value could overflow. For example 101 and 250 both show 100, and -1
    // and -40 both show 0.
    const struct {
        int posted;
        int shown;
    } cases[] = {{0, 0}, {37, 37}, {100, 100}, {101, 100}, {250, 100}, {INT_MAX, 100}, {-1, 0}, {-40, 0}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posted);
        // From a value in the middle, so that a value refused shows as a change missed.
        postProgressTotal(handler, 50);
        postProgressCurrent(handler, 50);
        flushEvents();
        // Proves that posted events reach the gauge at all. Without it, a case could pass on a
        // value left over from the case before.
        ASSERT_EQ(total->GetValue(), 50);
        postProgressTotal(handler, c.posted);
        postProgressCurrent(handler, c.posted);
        flushEvents();
        EXPECT_EQ(total->GetValue(), c.shown);
        EXPECT_EQ(current->GetValue(), c.shown);
    }
}

// The colour in the middle of a window, as the screen shows it.
wxColour middle(wxWindow* window)
{
    // Reads the pixels from a grab of the window and not from the view's own data, so it sees a
    // change only once it has been painted.
    const wxImage image = grabWindow(window);
    const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(MainWindowPreviews, UntickingBlanksThePreviewAtOnce)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    const struct {
        int view;
        int check;
        // Points at the flag in the session's payload that the check box switches; it is atomic
        // because it is shared with the session's thread.
        std::atomic<bool>* flag;
    } previews[] = {
        {F::ID_FRAMEVIEW_ORIGINAL, F::ID_CHECK_SHOW_ORIGINAL, &controller.m_sessionPayload.preview.showOriginalFrame},
        {F::ID_FRAMEVIEW_KILN, F::ID_CHECK_SHOW_KILN, &controller.m_sessionPayload.preview.showCompressedFrame},
    };
    for (const auto& p : previews) {
        SCOPED_TRACE(p.view);
        auto* view = wxStaticCast(main.child(p.view), FrameView);
        auto* check = wxStaticCast(main.child(p.check), wxCheckBox);
        // All bytes are zero here, so despite its name this buffer is black. The copy below turns
        // red when the first of each three bytes is set to 255.
        const std::vector<uint8_t> red(64 * 36 * 3, 0);
        std::vector<uint8_t> picture = red;
        for (size_t i = 0; i < picture.size(); i += 3)
            picture[i] = 255;
        view->updateFrameData(picture.data(), 64, 36, 64 * 3);
        view->Refresh();
        // Painting happens some time after Refresh, so the colour is polled. The picture must be
        // seen first, or the black expected later would prove nothing.
        ASSERT_TRUE(waitFor([&] { return middle(view) == *wxRED; }));

        clickOn(check);
        // A real click passes through the event queue, so the box changes a little later; the flag
        // is read only after that.
        ASSERT_TRUE(waitFor([&] { return !check->GetValue(); }));
        EXPECT_FALSE(p.flag->load());
        EXPECT_TRUE(waitFor([&] { return middle(view) == *wxBLACK; })) << "the preview still shows its picture";

        // Ticked again: nothing shows until the next picture arrives.
        clickOn(check);
        ASSERT_TRUE(waitFor([&] { return check->GetValue(); }));
        EXPECT_TRUE(p.flag->load());
        flushEvents();
        // Black after the box is ticked shows that unticking discarded the picture and did not
        // merely hide it.
        EXPECT_EQ(middle(view), *wxBLACK);
    }
    // The flags live in the controller, which outlasts this window, so both must be on again at
    // the end for whatever uses it next.
    EXPECT_TRUE(controller.m_sessionPayload.preview.showOriginalFrame &&
                controller.m_sessionPayload.preview.showCompressedFrame);
}

} // namespace
