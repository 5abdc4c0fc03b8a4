// The windows without a mouse: the menus' mnemonics and the desktop's
// accelerators, pressed for real.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include <functional>

#include <gtk/gtk.h>

#include <wx/accel.h>
#include <wx/timer.h>
#include <wx/filename.h>
#include <wx/weakref.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/logview.h"
#include "gui/movieconfigdlg.h"
#include "gui/prefsdlg.h"
#include "guitest.h"
#include "importers/importerregistry.h"
#include "mainwindowtest.h"
#include "settingstest.h"

namespace {

[[maybe_unused]] testing::Environment* const programEnvironment =
    testing::AddGlobalTestEnvironment(new ProgramEnvironment());

using F = frame;

// Gives the keyboard to `window` the way the desktop would when the user
// switches to it (the X server's input focus), without moving the pointer.
bool focusKeyboard(wxWindow* window)
{
    window->Raise();
    return waitFor([window] {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus != nullptr && wxGetTopLevelParent(const_cast<wxWindow*>(focus)) == window;
    });
}

void press(int key, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator().Char(key, modifiers);
    flushEvents();
}

TEST(MenuKeys, LabelsKeepTheirTextAndGainMnemonicsAndAccelerators)
{
    MainWindow main;
    wxMenuBar* bar = main.window()->GetMenuBar();

    const char* titles[] = {"File", "Edit", "Batch", "Encode", "Help"};
    std::set<wxChar> titleKeys;
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    for (size_t m = 0; m < 5; ++m) {
        EXPECT_EQ(bar->GetMenuLabelText(m), titles[m]);
        const wxString label = bar->GetMenuLabel(m);
        const int amp = label.Find('&');
        ASSERT_NE(amp, wxNOT_FOUND) << titles[m] << " has no mnemonic";
        EXPECT_TRUE(titleKeys.insert(wxTolower(label[amp + 1])).second) << "two menus share " << label;
    }

    const struct {
        int id;
        const char* text;
        int flags;
        int key; // 0: no accelerator
    } items[] = {
        {F::ID_MENU_OPEN, "Open", wxACCEL_CTRL, 'O'},
        {F::ID_MENU_SAVE, "Save", wxACCEL_CTRL, 'S'},
        {F::ID_MENU_SAVE_AS, "Save As", wxACCEL_CTRL | wxACCEL_SHIFT, 'S'},
        {F::ID_MENU_ADD_DIR, "Add Dir", 0, 0},
        {F::ID_MENU_ADD_MOVIES, "Add Movie(s)", 0, 0},
        {F::ID_MENU_EXIT, "Exit", wxACCEL_CTRL, 'Q'},
        {F::ID_MENU_CLEAR_BATCH, "Clear Batch", 0, 0},
        {F::ID_MENU_CLEAR_LOG, "Clear Log", 0, 0},
        {F::ID_MENU_PREFERENCES, "Preferences", 0, 0},
        {F::ID_MENU_CONFIG_MOVIE, "Config Movie", 0, 0},
        {F::ID_MENU_REMOVE_MOVIES, "Remove Movie(s)", wxACCEL_NORMAL, WXK_DELETE},
        {F::ID_MENU_START_ENCODE, "Start Encode", wxACCEL_NORMAL, WXK_F5},
        {F::ID_MENU_STOP_ENCODE, "Stop Encode", wxACCEL_SHIFT, WXK_F5},
        {F::ID_MENU_VIEW_MANUAL, "View Manual", 0, 0},
        {F::ID_MENU_VISIT_WEBSITE, "Visit Website", 0, 0},
        {F::ID_MENU_ABOUT, "About", 0, 0},
    };
    std::map<const wxMenu*, std::set<wxChar>> keysOfMenu;
    for (const auto& item : items) {
        SCOPED_TRACE(item.text);
        wxMenu* menu = nullptr;
        const wxMenuItem* menuItem = bar->FindItem(item.id, &menu);
        ASSERT_NE(menuItem, nullptr);
        EXPECT_EQ(menuItem->GetItemLabelText(), item.text);
        const wxString label = menuItem->GetItemLabel().BeforeFirst('\t');
        const int amp = label.Find('&');
        ASSERT_NE(amp, wxNOT_FOUND) << "no mnemonic";
        EXPECT_TRUE(keysOfMenu[menu].insert(wxTolower(label[amp + 1])).second) << "mnemonic shared: " << label;
        const std::unique_ptr<wxAcceleratorEntry> accel(menuItem->GetAccel());
        if (item.key == 0) {
            EXPECT_EQ(accel, nullptr);
        } else {
            ASSERT_NE(accel, nullptr);
            EXPECT_EQ(accel->GetKeyCode(), item.key);
            EXPECT_EQ(accel->GetFlags(), item.flags);
        }
    }
}

// The accelerators send their menu's command: caught here before it runs
// (Open, Save As and Exit would open a dialog or close the window), then
// Start and Stop for real.
TEST(MenuKeys, AcceleratorsFireTheirCommands)
{
    MainWindow main;
    Controller& controller = Controller::instance();
    TempDir dir;
    controller.addMovies(strings({longMovie(dir), dir.copyFixture("basic.mp4")}));
    ASSERT_EQ(main.batch()->GetItemCount(), 2);
    controller.onFileSaveAsSelected(dir.file("two.kbl"));
    main.select({0});
    main.batch()->SetFocus();
    ASSERT_TRUE(focusKeyboard(main.window()));

    std::vector<int> fired;
    auto record = [&fired](wxCommandEvent& event) { fired.push_back(event.GetId()); };
    main.window()->Bind(wxEVT_MENU, record);
    const struct {
        int key;
        int modifiers;
        int command;
    } keys[] = {
        {'o', wxMOD_CONTROL, F::ID_MENU_OPEN},
        {'s', wxMOD_CONTROL, F::ID_MENU_SAVE},
        {'s', wxMOD_CONTROL | wxMOD_SHIFT, F::ID_MENU_SAVE_AS},
        {'q', wxMOD_CONTROL, F::ID_MENU_EXIT},
        {WXK_DELETE, wxMOD_NONE, F::ID_MENU_REMOVE_MOVIES},
        {WXK_F5, wxMOD_NONE, F::ID_MENU_START_ENCODE},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.command);
        fired.clear();
        main.updateUI();
        press(k.key, k.modifiers);
        EXPECT_EQ(fired, std::vector<int>{k.command});
    }
    main.window()->Unbind(wxEVT_MENU, record);
    EXPECT_EQ(main.batch()->GetItemCount(), 2) << "a caught command ran";

    // Delete takes the selected movie out of the batch.
    main.updateUI();
    press(WXK_DELETE);
    EXPECT_EQ(main.names(), std::vector<wxString>{"basic.mp4"});

    // F5 starts the session, Shift+F5 stops it.
    controller.addMovies(strings({dir.file("long.mp4")}));
    ASSERT_EQ(main.batch()->GetItemCount(), 2);
    DialogRecorder dialogs;
    main.updateUI();
    press(WXK_F5);
    ASSERT_TRUE(controller.isSessionRunning()) << "F5 started nothing";
    main.updateUI();
    press(WXK_F5, wxMOD_SHIFT);
    EXPECT_FALSE(controller.isSessionRunning()) << "Shift+F5 did not stop the session";
    ASSERT_TRUE(waitForSessionEnd());
    EXPECT_EQ(countLines(main.logText(), "User canceled operation."), 1) << main.logText();
}

} // namespace

namespace {

// The control that has the keyboard in `top`, from GTK's own focus: the
// innermost window whose widget holds the focused widget (a choice's
// focus sits on a button inside it, which the toolkit does not report).
wxWindow* focusedControl(wxWindow* top)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top->GetHandle()));
    if (focus == nullptr)
        return nullptr;
    wxWindow* found = nullptr;
    std::function<void(wxWindow*)> search = [&](wxWindow* window) {
        GtkWidget* widget = window->GetHandle();
        if (widget != nullptr && (widget == focus || gtk_widget_is_ancestor(focus, widget)))
            found = window;
        for (wxWindow* child : window->GetChildren())
            if (!child->IsTopLevel())
                search(child);
    };
    search(top);
    return found;
}

// Where the keyboard goes with Tab from `first`: the focused control after
// each press, until it comes back to `first` (at most `limit` presses).
std::vector<wxWindow*> tabOrder(wxWindow* first, int limit = 16)
{
    wxWindow* top = wxGetTopLevelParent(first);
    first->SetFocus();
    EXPECT_TRUE(waitFor([&] { return focusedControl(top) == first; })) << "no focus on the first control";
    std::vector<wxWindow*> order{first};
    for (int i = 0; i < limit; ++i) {
        wxWindow* before = focusedControl(top);
        press(WXK_TAB);
        waitFor([&] { return focusedControl(top) != before; }, 500);
        wxWindow* now = focusedControl(top);
        if (now == first)
            break;
        order.push_back(now);
    }
    return order;
}

wxString describe(const std::vector<wxWindow*>& windows)
{
    wxString text;
    for (wxWindow* w : windows)
        text << (w == nullptr ? wxString("(none)")
                              : wxString(w->GetClassInfo()->GetClassName()) + wxString::Format("#%d", w->GetId()))
             << " ";
    return text;
}

TEST(TabOrder, MainWindowInReadingOrderWithoutThePreviews)
{
    MainWindow main;
    ASSERT_TRUE(focusKeyboard(main.window()));
    const std::vector<wxWindow*> expected = {
        main.child(F::ID_CHOICE_IMPORTER), main.child(F::ID_CHECK_SHOW_ORIGINAL), main.child(F::ID_CHECK_SHOW_KILN),
        main.child(F::ID_NOTEBOOK), main.batch()};
    const std::vector<wxWindow*> order = tabOrder(expected[0]);
    EXPECT_EQ(order, expected) << describe(order).utf8_string();

    // The log's page in place of the batch's.
    main.notebook()->SetSelection(1);
    const std::vector<wxWindow*> withLog = tabOrder(expected[0]);
    EXPECT_EQ(withLog.back(), main.log()->GetTextCtrl()) << describe(withLog).utf8_string();
}

TEST(TabOrder, DialogsInReadingOrder)
{
    using Dlg = MovieConfigDlg;
    auto options = std::make_shared<encodeOptions>();
    options->rescale = true; // the rescale controls enabled
    auto* config = new MovieConfigDlg(options, testFrame(), "Movie Config");
    runModal(config, [config] {
        ASSERT_TRUE(focusKeyboard(config));
        const auto ids = [config](std::initializer_list<int> list) {
            std::vector<wxWindow*> windows;
            for (int id : list)
                windows.push_back(config->FindWindow(id));
            return windows;
        };
        const std::vector<wxWindow*> audio =
            ids({Dlg::ID_NOTEBOOK, Dlg::ID_CHOICE_AUDIO_METHOD, Dlg::ID_CHOICE_AUDIO_CHANNELS,
                 Dlg::ID_CHOICE_AUDIO_SAMPLERATE, Dlg::ID_SLIDER_AUDIO_QUALITY, Dlg::ID_BUTTON_APPLY});
        std::vector<wxWindow*> order = tabOrder(audio[0]);
        EXPECT_EQ(order, audio) << describe(order).utf8_string();

        wxStaticCast(config->FindWindow(Dlg::ID_NOTEBOOK), wxNotebook)->SetSelection(1);
        const std::vector<wxWindow*> video =
            ids({Dlg::ID_NOTEBOOK, Dlg::ID_CHOICE_VIDEO_METHOD, Dlg::ID_SPINCTRL_VIDEO_BITRATE,
                 Dlg::ID_CHOICE_VIDEO_QUALITY, Dlg::ID_CHECKBOX_VIDEO_RESCALE, Dlg::ID_CHOICE_VIDEO_RESCALE_ALGORITHM,
                 Dlg::ID_SPINCTRL_VIDEO_RESCALE_WIDTH, Dlg::ID_SPINCTRL_VIDEO_RESCALE_HEIGHT, Dlg::ID_BUTTON_APPLY});
        order = tabOrder(video[0]);
        EXPECT_EQ(order, video) << describe(order).utf8_string();
        config->Close();
    });
    config->Destroy();

    auto* prefs = new PrefsDlg(testFrame());
    runModal(prefs, [prefs] {
        ASSERT_TRUE(focusKeyboard(prefs));
        const std::vector<wxWindow*> expected = {prefs->m_clearLog, prefs->m_showRequire, prefs->m_language};
        const std::vector<wxWindow*> order = tabOrder(expected[0]);
        EXPECT_EQ(order, expected) << describe(order).utf8_string();
        prefs->Close();
    });
    prefs->Destroy();
}

} // namespace

namespace {

// GTK's shown top-level window of the kind `is` tells, or none.
GtkWindow* shownWindow(gboolean (*is)(GtkWindow*))
{
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) && is(window))
            found = window;
    }
    g_list_free(windows);
    return found;
}

gboolean isFileChooser(GtkWindow* window)
{
    return GTK_IS_FILE_CHOOSER_DIALOG(window);
}

gboolean isMessageBox(GtkWindow* window)
{
    return GTK_IS_MESSAGE_DIALOG(window);
}

// A keyboard user's session, step by step: each step waits for what the
// user would wait to see, then presses keys. A timer runs the steps, so
// they go on inside the modal loops of the file chooser and the summary
// box. No pointer event: the only help is what a window manager does when
// a window appears, giving it the keyboard (Xvfb has no window manager).
class KeyboardUser : public wxTimer {
public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> keys;
    };
    explicit KeyboardUser(std::vector<Step> steps) : m_steps(std::move(steps)) { Start(20); }

    bool done() const { return m_next == m_steps.size(); }
    const char* waitingFor() const { return done() ? "nothing" : m_steps[m_next].what; }

    void Notify() override
    {
        if (done() || m_busy)
            return;
        // A step's keys can open a modal loop in which this timer goes on.
        m_busy = true;
        Step& step = m_steps[m_next];
        if (step.ready()) {
            ++m_next;
            step.keys();
        }
        m_busy = false;
    }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
};

void key(int code, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator().Char(code, modifiers);
}

// What a window manager does for a window that appears: it gets the
// keyboard; true once GTK says it has it.
bool present(GtkWindow* window)
{
    if (window == nullptr)
        return false;
    if (!gtk_window_has_toplevel_focus(window))
        gtk_window_present(window);
    return gtk_window_has_toplevel_focus(window);
}

TEST(KeyboardOnly, AddAMovieByItsPathStartWaitForTheSummaryAndQuit)
{
    TempDir dir;
    const wxString movie = dir.copyFixture("basic.mp4", "typed.mp4");
    auto* main = new MainWindow;
    wxWeakRef<frame> window = main->window();
    Controller& controller = Controller::instance();
    auto mainWindow = [&window] { return GTK_WINDOW(window->GetHandle()); };
    wxString summary, question;
    // The summary box: the toolkit's message box of the program's own.
    const auto summaryBox = []() -> wxMessageDialogBase* {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* box = dynamic_cast<wxMessageDialogBase*>(top); box != nullptr && box->IsShown())
                return box;
        return nullptr;
    };
    const auto messageText = [] {
        char* text = nullptr;
        g_object_get(shownWindow(isMessageBox), "text", &text, nullptr);
        const wxString shown = wxString::FromUTF8(text != nullptr ? text : "");
        g_free(text);
        return shown;
    };

    KeyboardUser user({
        {"the main window", [&] { return present(mainWindow()); },
         [] {
             key('f', wxMOD_ALT); // File
             key('m');            // Add Movie(s)
         }},
        {"the file chooser", [] { return present(shownWindow(isFileChooser)); },
         [&] {
             key('l', wxMOD_CONTROL); // type a location
             wxUIActionSimulator().Text(movie.utf8_str());
             key(WXK_RETURN);
         }},
        {"the movie in the batch",
         [&] {
             return shownWindow(isFileChooser) == nullptr && window->GetChildren().size() > 0 &&
                    main->batch()->GetItemCount() == 1 && present(mainWindow());
         },
         [] { key(WXK_F5); }},
        {"the summary box",
         [&] { return summaryBox() != nullptr && present(GTK_WINDOW(summaryBox()->GetHandle())); },
         [&] {
             summary = summaryBox()->GetMessage();
             key(WXK_RETURN);
         }},
        {"the session's end",
         [&] { return summaryBox() == nullptr && !controller.isSessionRunning() && present(mainWindow()); },
         [] { key('q', wxMOD_CONTROL); }},
        // The batch was never saved: Don't Save by its mnemonic.
        {"the question about the unsaved batch", [&] { return present(shownWindow(isMessageBox)); },
         [&] {
             question = messageText();
             key('n', wxMOD_ALT);
         }},
    });
    const bool finished = waitFor([&] { return user.done() && !window; }, 120000);
    user.Stop();
    EXPECT_TRUE(finished) << "waiting for " << user.waitingFor();
    EXPECT_EQ(summary, "Encode session complete. Successfully encoded 1 movie.");
    EXPECT_EQ(question, "Do you want to save the changes to the batch before closing?");
    EXPECT_TRUE(wxFileName::FileExists(dir.file("typed.kvc")));
    EXPECT_FALSE(window) << "Ctrl+Q left the window open";
    delete main;
}

} // namespace
