// Encode sessions in the main window on real movies: from Start to the
// summary box, a stop in the middle, the log cleared or kept, drops refused
// while a session runs, and one run with real clicks and keys. Keeps the
// screenshots of the window idle, mid-session and after the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <wx/artprov.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include "compressor/kvcreader.h"
#include "core/sessionevents.h"
#include "files.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/eventhandler.h"
#include "gui/frameview.h"
#include "gui/logview.h"
#include "gui/settings.h"
#include "guitest.h"
#include "mainwindowtest.h"

namespace {

using F = frame;

// What the session's progress controls showed while it ran: each control is
// read whenever a progress event arrives, before the event changes it.
struct ProgressSeen {
    int maxTotal = 0;
    int maxCurrent = 0;
    std::set<wxString> totalTexts;
    std::set<wxString> currentTexts;
};

class ProgressWatch {
public:
    explicit ProgressWatch(ProgressSeen& seen) : m_seen(seen)
    {
        for (const auto& type : TYPES)
            Controller::instance().m_eventHandler->Bind(type, &ProgressWatch::onEvent, this);
    }
    ~ProgressWatch()
    {
        for (const auto& type : TYPES)
            Controller::instance().m_eventHandler->Unbind(type, &ProgressWatch::onEvent, this);
    }

private:
    const wxEventTypeTag<wxThreadEvent> TYPES[5] = {EVT_PROGRESS_TOTAL, EVT_PROGRESS_TOTAL_TEXT, EVT_PROGRESS_CURRENT,
                                                    EVT_PROGRESS_CURRENT_TEXT, EVT_FRAMES_UPDATED};

    void onEvent(wxThreadEvent& event)
    {
        const Controller& c = Controller::instance();
        m_seen.maxTotal = std::max(m_seen.maxTotal, c.m_progressBarTotal->GetValue());
        m_seen.maxCurrent = std::max(m_seen.maxCurrent, c.m_progressBarCurrent->GetValue());
        if (!c.m_progressStaticTotal->GetLabel().empty())
            m_seen.totalTexts.insert(c.m_progressStaticTotal->GetLabel());
        if (!c.m_progressStaticCurrent->GetLabel().empty())
            m_seen.currentTexts.insert(c.m_progressStaticCurrent->GetLabel());
        event.Skip();
    }

    ProgressSeen& m_seen;
};

// The file a session wrote, read back.
KvcInfo readKvc(const wxString& path)
{
    KvcReader reader;
    const KvcError error = reader.inspect(path.utf8_string());
    EXPECT_EQ(error, KvcError::None) << path << ": " << reader.info().message;
    return reader.info();
}

// The batch's columns widened as a user would drag them, each to show its
// whole title, for the manual's screenshots; returns the titles GTK still
// draws cut (its header narrower than the header asks for).
std::vector<std::string> fitColumnTitles(BatchView* view)
{
    const auto header = [view](unsigned col) {
        return gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(view->GetColumn(col)->GetGtkHandle()));
    };
    const auto wanted = [&](unsigned col) {
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(header(col), &minimum, &natural);
        return natural;
    };
    for (unsigned col = 0; col < view->GetColumnCount(); ++col)
        view->GetColumn(col)->SetWidth(std::max(view->GetColumn(col)->GetWidth(), wanted(col)));
    std::vector<std::string> cut;
    waitFor([&] {
        cut.clear();
        for (unsigned col = 0; col < view->GetColumnCount(); ++col)
            if (gtk_widget_get_allocated_width(header(col)) < wanted(col))
                cut.push_back(view->GetColumn(col)->GetTitle().utf8_string());
        return cut.empty();
    });
    return cut;
}

// Saves what the screen shows of the window now (the window keeps
// changing during a session, so no waiting for it to settle).
void saveGrab(wxWindow* window, const wxString& name)
{
    EXPECT_TRUE(noToolTipOver(window)) << "a tooltip shows over screenshot " << name;
    EXPECT_TRUE(grabWindow(window).SaveFile(screenshotPath(name), wxBITMAP_TYPE_PNG));
}

// Whether a preview shows the bottom half of the long movie's picture: four
// bars, red, green, blue, white. The 640x360 picture fills the 400x225 pane.
::testing::AssertionResult showsBars(wxWindow* view)
{
    const wxImage image = grabWindow(view);
    if (!image.IsOk())
        return ::testing::AssertionFailure() << "no picture of the pane";
    const wxPoint origin = view->GetClientAreaOrigin();
    const int inset = (image.GetWidth() - view->GetClientSize().x) / 2; // the border
    const unsigned char expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int bar = 0; bar < 4; ++bar) {
        const int x = inset + origin.x + 50 + bar * 100;
        const int y = inset + origin.y + 170;
        const int rgb[3] = {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
        for (int k = 0; k < 3; ++k)
            if (std::abs(rgb[k] - expected[bar][k]) > 60)
                return ::testing::AssertionFailure() << "bar " << bar << " at " << x << "," << y << " is (" << rgb[0]
                                                     << "," << rgb[1] << "," << rgb[2] << ")";
    }
    return ::testing::AssertionSuccess();
}

// The icon a message box of this style draws, as the art provider gives it.
wxImage messageBoxIcon(long style)
{
    return wxArtProvider::GetMessageBoxIcon(int(style)).ConvertToImage();
}

// Whether two pictures are both there and pixel for pixel the same.
bool sameImage(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const size_t bytes = size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3;
    return std::equal(a.GetData(), a.GetData() + bytes, b.GetData());
}

TEST(Session, FromStartToTheSummary)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    controller.addMovies(strings({a, b}));
    Settings::instance().clearLog = false;
    Controller::logInfo("A line from before.\n");
    main.notebook()->SetSelection(0);
    main.updateUI();
    EXPECT_EQ(fitColumnTitles(main.batch()), std::vector<std::string>{});
    saveScreenshot(main.window(), "main-idle");

    ProgressSeen seen;
    DialogRecorder dialogs;
    {
        ProgressWatch watch(seen);
        controller.onStartSession();
        ASSERT_TRUE(controller.isSessionRunning());
        ASSERT_TRUE(waitForSessionEnd());
    }

    // The summary box.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].message, "Encode session complete. Successfully encoded 2 movies.");
    EXPECT_EQ(dialogs.messages[0].caption, "Kiln Encoder");
    EXPECT_TRUE(dialogs.messages[0].information());
    EXPECT_EQ(dialogs.messages[0].style & (wxOK | wxYES_NO), wxOK);
    EXPECT_TRUE(sameImage(dialogs.messages[0].icon, messageBoxIcon(wxICON_INFORMATION)))
        << "the box draws the information icon";

    // The log kept its earlier line and has each movie's lines, no error.
    const wxString log = main.logText();
    EXPECT_TRUE(log.StartsWith("A line from before.\n")) << log;
    for (const wxString& movie : {a, b}) {
        EXPECT_EQ(countLines(log, "Encoding '" + movie + "'..."), 1) << log;
        EXPECT_EQ(countLines(log, "Successfully encoded '" + movie + "'."), 1) << log;
    }
    EXPECT_EQ(countLines(log, "Failed"), 0) << log;

    // The bars and texts moved, and are back at rest.
    EXPECT_GT(seen.maxTotal, 40);
    EXPECT_GT(seen.maxCurrent, 40);
    EXPECT_TRUE(seen.totalTexts.count("Encoding movie 1 of 2 (basic.mp4)...")) << seen.totalTexts.size();
    EXPECT_TRUE(seen.totalTexts.count("Encoding movie 2 of 2 (mono_pcm.avi)..."));
    EXPECT_TRUE(std::any_of(seen.currentTexts.begin(), seen.currentTexts.end(),
                            [](const wxString& text) { return text.StartsWith("Encoding video track - "); }));
    EXPECT_EQ(controller.m_progressBarTotal->GetValue(), 0);
    EXPECT_EQ(controller.m_progressBarCurrent->GetValue(), 0);
    EXPECT_EQ(controller.m_progressStaticTotal->GetLabel(), "");

    // Each movie's file beside it, every frame in it.
    EXPECT_EQ(readKvc(dir.file("basic.kvc")).packets.count, 50u);
    EXPECT_GT(readKvc(dir.file("mono_pcm.kvc")).packets.count, 30u);

    main.notebook()->SetSelection(1);
    main.updateUI();
    saveScreenshot(main.window(), "main-summary");

    // Start is offered again; a second session first joins the first's
    // thread, and its lines follow the first's.
    main.updateUI();
    EXPECT_TRUE(main.toolEnabled(F::ID_TOOL_START_ENCODE));
    controller.onStartSession();
    ASSERT_TRUE(waitForSessionEnd());
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(countLines(main.logText(), "Successfully encoded '" + a + "'."), 2);
}

TEST(Session, ClearLogSetting)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    controller.addMovies(strings({dir.copyFixture("basic.mp4")}));
    Controller::logInfo("A line from before.\n");
    Settings::instance().clearLog = true;
    DialogRecorder dialogs;
    controller.onStartSession();
    ASSERT_TRUE(waitForSessionEnd());
    Settings::instance().clearLog = false;
    const wxString log = main.logText();
    EXPECT_FALSE(log.Contains("A line from before.")) << log;
    EXPECT_TRUE(log.StartsWith("Encoding '" + dir.file("basic.mp4") + "'...\n")) << log;
}

TEST(Session, TwoMoviesWritingOneFileAreNamed)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    const wxString a = dir.copyFixture("basic.mp4", "holiday.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi", "holiday.avi");
    controller.addMovies(strings({a, b}));
    DialogRecorder dialogs;
    controller.onStartSession();
    ASSERT_TRUE(waitForSessionEnd());
    const wxString log = main.logText();
    EXPECT_TRUE(log.StartsWith(wxString::Format("'%s' and '%s' both write '%s': only the later will be kept.\n", a, b,
                                                dir.file("holiday.kvc"))))
        << log;
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A movie whose output is another movie of the batch, or the batch list the
// batch was opened from, fails before anything is written; the rest is
// encoded. Files are compared, not names: the list is reached through a link
// to its folder.
TEST(Session, AnOutputThatIsAFileBeingReadIsRefused)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString b = dir.copyFixture("mono_pcm.avi");
    const wxString c = dir.copyFixture("odd_161x91.webm");
    controller.addMovies(strings({a, b, c}));
    const wxString list = dir.file("week.kbl");
    controller.onFileSaveAsSelected(list);
    ASSERT_TRUE(wxFileName::FileExists(list));
    ASSERT_EQ(symlink(dir.path().utf8_str().data(), dir.file("link").utf8_str().data()), 0);
    const std::vector<batchJob*> jobs = controller.m_batchView->jobs();
    ASSERT_EQ(jobs.size(), 3u);
    jobs[0]->options->path = b;
    jobs[2]->options->path = dir.file("link/week.kbl");
    const std::string movieBytes = readFile(b.utf8_string());
    const std::string listBytes = readFile(list.utf8_string());

    DialogRecorder dialogs;
    controller.onStartSession();
    ASSERT_TRUE(waitForSessionEnd());
    const wxString log = main.logText();
    EXPECT_EQ(countLines(log, "Output file '" + b + "' is the movie '" + b + "' of another job of the batch (-11002)."),
              1)
        << log;
    EXPECT_EQ(countLines(log, "Output file '" + dir.file("link/week.kbl") + "' is the batch list '" + list +
                                  "', which is being read (-11002)."),
              1)
        << log;
    EXPECT_EQ(countLines(log, "Successfully encoded '" + b + "'."), 1) << log;
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].message.Contains("2 failures")) << dialogs.messages[0].message;
    EXPECT_TRUE(readFile(b.utf8_string()) == movieBytes) << "the movie was replaced";
    EXPECT_TRUE(readFile(list.utf8_string()) == listBytes) << "the list was replaced";
}

TEST(Session, FailuresGiveAWarningBox)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    const wxString a = dir.copyFixture("basic.mp4");
    const wxString gone = dir.copyFixture("mono_pcm.avi");
    controller.addMovies(strings({a, gone}));
    ASSERT_TRUE(wxRemoveFile(gone));

    DialogRecorder dialogs;
    dialogs.screenshot = "summary-failures";
    controller.onStartSession();
    ASSERT_TRUE(waitForSessionEnd());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].warning());
    EXPECT_FALSE(dialogs.messages[0].information());
    // It looks different from the box of a session without failures: it
    // draws the warning icon, which is not the information icon.
    ASSERT_FALSE(sameImage(messageBoxIcon(wxICON_WARNING), messageBoxIcon(wxICON_INFORMATION)));
    EXPECT_TRUE(sameImage(dialogs.messages[0].icon, messageBoxIcon(wxICON_WARNING)))
        << "the box draws the warning icon";
    EXPECT_TRUE(dialogs.messages[0].message.Contains("1 failure")) << dialogs.messages[0].message;
    EXPECT_EQ(main.notebook()->GetSelection(), 1) << "errors bring the log to the front";
    EXPECT_EQ(countLines(main.logText(), "Successfully encoded '" + a + "'."), 1);
}

TEST(Session, StopInTheMiddle)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    const wxString movie = longMovie(dir);
    const wxString second = dir.copyFixture("basic.mp4");
    controller.addMovies(strings({movie, second}));

    DialogRecorder dialogs;
    controller.onStartSession();
    ASSERT_TRUE(controller.isSessionRunning());
    // Into the video, both previews showing pictures: the session paints
    // into this window's panes.
    auto* original = wxStaticCast(main.child(F::ID_FRAMEVIEW_ORIGINAL), FrameView);
    auto* kiln = wxStaticCast(main.child(F::ID_FRAMEVIEW_KILN), FrameView);
    EXPECT_EQ(controller.m_sessionPayload.preview.originalPane, static_cast<FramePane*>(original));
    EXPECT_EQ(controller.m_sessionPayload.preview.compressedPane, static_cast<FramePane*>(kiln));
    ASSERT_TRUE(waitFor(
        [&] {
            return controller.m_progressBarCurrent->GetValue() >= 10 &&
                   controller.m_progressStaticCurrent->GetLabel().StartsWith("Encoding video track");
        },
        120000))
        << "the session never got into the video";
    flushEvents();
    EXPECT_TRUE(controller.isSessionRunning()) << "the movie was done before the checks";
    EXPECT_TRUE(showsBars(original));
    EXPECT_TRUE(showsBars(kiln));
    const int total = controller.m_progressBarTotal->GetValue();
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 50) << "the first of two movies";
    EXPECT_EQ(controller.m_progressStaticTotal->GetLabel(), "Encoding movie 1 of 2 (long.mp4)...");
    EXPECT_EQ(fitColumnTitles(main.batch()), std::vector<std::string>{});
    saveGrab(main.window(), "main-session");

    // While it runs nothing can be dropped.
    auto* target = dynamic_cast<wxFileDropTarget*>(main.window()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->OnDragOver(5, 5, wxDragCopy), wxDragNone);
    EXPECT_FALSE(target->OnDropFiles(5, 5, strings({dir.copyFixture("mono_pcm.avi")})));
    flushEvents();
    EXPECT_EQ(main.batch()->GetItemCount(), 2);

    controller.onStopSession();
    EXPECT_FALSE(controller.isSessionRunning());
    EXPECT_EQ(controller.m_transcodeThread, nullptr);
    flushEvents();
    flushEvents();
    EXPECT_TRUE(dialogs.messages.empty()) << "no summary after a stop";
    const wxString log = main.logText();
    EXPECT_EQ(countLines(log, "User canceled operation."), 1) << log;
    EXPECT_EQ(countLines(log, "Failed to encode '" + movie + "'."), 1) << log;
    EXPECT_EQ(countLines(log, "Encoding '" + second + "'"), 0) << "the next movie was not begun";

    main.updateUI();
    EXPECT_TRUE(main.toolEnabled(F::ID_TOOL_START_ENCODE));
    EXPECT_TRUE(main.menuEnabled(F::ID_MENU_START_ENCODE));
    EXPECT_FALSE(main.toolEnabled(F::ID_TOOL_STOP_ENCODE));
    EXPECT_EQ(controller.m_progressBarTotal->GetValue(), 0);

    // The interrupted movie's file is whole (fewer frames); the second
    // movie has none.
    const KvcInfo info = readKvc(dir.file("long.kvc"));
    EXPECT_GT(info.packets.count, 0u);
    EXPECT_LT(info.packets.count, 750u);
    EXPECT_FALSE(wxFileName::FileExists(dir.file("basic.kvc")));
}

// --- real clicks and keys ------------------------------------------------------

// The screen point of a tool. The toolbar can't say where its tools are,
// so the pointer is moved along it and the tool it enters is noted.
wxPoint toolPoint(wxToolBar* toolBar, int id)
{
    int entered = wxID_NONE;
    auto onEnter = [&entered](wxCommandEvent& event) {
        entered = event.GetSelection();
        event.Skip();
    };
    toolBar->Bind(wxEVT_TOOL_ENTER, onEnter);
    const wxRect rect = toolBar->GetScreenRect();
    const int y = rect.y + rect.height / 2;
    wxUIActionSimulator simulator;
    int first = -1, last = -1;
    for (int x = rect.x + 2; x < rect.GetRight(); x += 8) {
        simulator.MouseMove(x, y);
        flushEvents();
        if (entered == id) {
            if (first < 0)
                first = x;
            last = x;
        } else if (first >= 0) {
            break;
        }
    }
    toolBar->Unbind(wxEVT_TOOL_ENTER, onEnter);
    EXPECT_GE(first, 0) << "tool " << id << " not found";
    return wxPoint((first + last) / 2, y);
}

void clickTool(frame* window, int id)
{
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    const wxPoint point = toolPoint(window->GetToolBar(), id);
    wxUIActionSimulator simulator;
    simulator.MouseMove(point);
    flushEvents();
    simulator.MouseClick();
    flushEvents();
}

// Opens the menu bar with F10 and picks an item with the arrow keys.
void pickMenuItem(frame* window, int rightPresses, int downPresses)
{
    wxUIActionSimulator simulator;
    // Keys go to the window under the pointer (no window manager).
    simulator.MouseMove(window->GetScreenRect().GetPosition() + wxPoint(200, 200));
    flushEvents();
    simulator.Char(WXK_F10);
    flushEvents();
    for (int i = 0; i < rightPresses; ++i) {
        simulator.Char(WXK_RIGHT);
        flushEvents();
    }
    for (int i = 0; i < downPresses; ++i) {
        simulator.Char(WXK_DOWN);
        flushEvents();
    }
    simulator.Char(WXK_RETURN);
    flushEvents();
}

TEST(RealInput, OpenConfigureEncodeClear)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    controller.addMovies(strings({dir.copyFixture("basic.mp4"), dir.copyFixture("mono_pcm.avi")}));
    const wxString list = dir.file("two.kbl");
    controller.onFileSaveAsSelected(list);
    controller.onClearBatch();

    // File > Open, from the keyboard: the file dialog comes (cancelled here:
    // the native dialog gives no path back without a person).
    {
        DialogRecorder dialogs(wxID_NO); // the cleared batch is not saved
        pickMenuItem(main.window(), 0, 1);
        ASSERT_TRUE(waitFor([&] { return !dialogs.others.empty(); })) << "File > Open showed no dialog";
        EXPECT_EQ(dialogs.others[0], "Select batch list...");
        flushEvents();
    }
    // The list dropped on the window instead.
    auto* target = dynamic_cast<wxFileDropTarget*>(main.window()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    {
        // The cleared batch of the list is not saved over it.
        DialogRecorder dialogs(wxID_NO);
        EXPECT_TRUE(target->OnDropFiles(100, 100, strings({list})));
        ASSERT_TRUE(waitFor([&] { return main.batch()->GetItemCount() == 2; }));
    }

    // A click on the first row, then on Config Movie.
    BatchView* batch = main.batch();
    wxRect row = batch->GetItemRect(batch->RowToItem(0));
    wxUIActionSimulator simulator;
    simulator.MouseMove(batch->GetMainWindow()->ClientToScreen(row.GetPosition() + wxPoint(20, row.height / 2)));
    flushEvents();
    simulator.MouseClick();
    ASSERT_TRUE(waitFor([&] { return batch->GetSelectedItemsCount() == 1; })) << "the click selected no row";
    {
        DialogRecorder dialogs;
        clickTool(main.window(), F::ID_TOOL_CONFIG_MOVIE);
        ASSERT_TRUE(waitFor([&] { return !dialogs.others.empty(); })) << "Config Movie opened nothing";
        EXPECT_EQ(dialogs.others[0], "Movie Config");
    }

    // Start Encode on the toolbar, to the summary.
    {
        DialogRecorder dialogs;
        clickTool(main.window(), F::ID_TOOL_START_ENCODE);
        ASSERT_TRUE(waitFor([&] { return !dialogs.messages.empty(); }, 120000)) << "no summary box";
        EXPECT_EQ(dialogs.messages[0].message, "Encode session complete. Successfully encoded 2 movies.");
    }
    ASSERT_TRUE(waitForSessionEnd());
    EXPECT_TRUE(wxFileName::FileExists(dir.file("basic.kvc")));

    // Clear Log on the toolbar; Edit > Clear Batch from the keyboard.
    ASSERT_FALSE(main.logText().empty());
    clickTool(main.window(), F::ID_TOOL_CLEAR_LOG);
    EXPECT_TRUE(waitFor([&] { return main.logText().empty(); }));
    pickMenuItem(main.window(), 1, 1);
    EXPECT_TRUE(waitFor([&] { return main.batch()->GetItemCount() == 0; })) << "Edit > Clear Batch did nothing";
}

} // namespace
