// What a screen reader finds in the windows: GTK's accessibility tree (ATK),
// walked from each top-level window as the accessibility bridge hands it to
// AT-SPI, every control found by its role and name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

#include "core/sessionevents.h"
#include "gui/accessible.h"
#include "gui/controller.h"
#include "gui/eventhandler.h"
#include "gui/movieconfigdlg.h"
#include "gui/prefsdlg.h"
#include "gui/requirementsdlg.h"
#include "guitest.h"
#include "importers/importerregistry.h"
#include "mainwindowtest.h"
#include "settingstest.h"

namespace {

// The variable is there for its initialiser, which registers the environment before main runs the
// tests. Google Test takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const programEnvironment =
    testing::AddGlobalTestEnvironment(new ProgramEnvironment());

using F = frame;

// One object of the tree as a screen reader hears it.
struct Heard {
    wxString role;
    wxString name;
    wxString description;
};

// Walks depth first from the window's GTK widget, listing each object before its children, so the
// result reads from the outside in.
std::vector<Heard> accessibleTree(wxWindow* top)
{
    std::vector<Heard> heard;
    // A std::function, since the lambda has to call itself by name. The depth limit ends the walk
    // in a tree that is nested too deeply or loops back on itself.
    std::function<void(AtkObject*, int)> walk = [&](AtkObject* object, int depth) {
        if (object == nullptr || depth > 40)
            return;
        // ATK gives null for a name or description that was not set; it is recorded as empty text.
        const char* name = atk_object_get_name(object);
        const char* description = atk_object_get_description(object);
        heard.push_back({wxString::FromUTF8(atk_role_get_name(atk_object_get_role(object))),
                         wxString::FromUTF8(name != nullptr ? name : ""),
                         wxString::FromUTF8(description != nullptr ? description : "")});
        const int children = atk_object_get_n_accessible_children(object);
        for (int i = 0; i < children; ++i) {
            // This call returns a new reference, which is released once the child's subtree has
            // been walked. The root's accessible is only borrowed from its widget and so is not
            // released.
            AtkObject* child = atk_object_ref_accessible_child(object, i);
            walk(child, depth + 1);
            if (child != nullptr)
                g_object_unref(child);
        }
    };
    walk(gtk_widget_get_accessible(top->GetHandle()), 0);
    return heard;
}

// One line for each object, for example: push button "OK" () when the description is empty.
wxString dump(const std::vector<Heard>& tree)
{
    wxString text;
    for (const Heard& h : tree)
        text << h.role << " \"" << h.name << "\" (" << h.description << ")\n";
    return text;
}

// Role and name must both match exactly. The role matters because names repeat: in the main window
// "Batch" is a page tab as well as a table.
bool has(const std::vector<Heard>& tree, const wxString& role, const wxString& name)
{
    for (const Heard& h : tree)
        if (h.role == role && h.name == name)
            return true;
    return false;
}

// Every control with its role and name; the tree printed when one is missing.
void expectControls(wxWindow* top, const std::vector<std::pair<const char*, const char*>>& controls)
{
    // The tree is read once, so all pairs are checked against the same state. EXPECT rather than
    // ASSERT lets one run report every missing control.
    const std::vector<Heard> tree = accessibleTree(top);
    for (const auto& [role, name] : controls)
        EXPECT_TRUE(has(tree, role, wxString::FromUTF8(name))) << role << " \"" << name << "\" not found in\n"
                                                               << dump(tree).utf8_string();
}

TEST(AccessibleTree, MainWindowControlsByRoleAndName)
{
    MainWindow main;
    expectControls(main.window(), {
                                       {"menu", "File"},
                                       {"menu item", "Open"},
                                       {"menu item", "Remove Movie(s)"},
                                       {"menu item", "Start Encode"},
                                       {"push button", "Add Movie(s)"},
                                       {"push button", "Stop Encode"},
                                       {"combo box", "Importer"},
                                       {"image", "Original Frame"},
                                       {"image", "Kiln Frame"},
                                       {"check box", "Show Original Frame"},
                                       {"check box", "Show Kiln Frame"},
                                       {"page tab", "Batch"},
                                       {"page tab", "Log"},
                                       {"table", "Batch"},
                                       {"table column header", "Name"},
                                       {"text", "Log"},
                                       {"progress bar", "Session progress"},
                                       {"progress bar", "Movie progress"},
                                   });

    // Each bar's description is the text above it, as the session changes it.
    const struct {
        // The event to send, the bar whose description should change, and the text expected in it.
        wxEventType type;
        int bar;
        const char* text;
    } texts[] = {{EVT_PROGRESS_TOTAL_TEXT, F::ID_GAUGE_TOTAL, "Encoding movie 1 of 2 (a.mp4)..."},
                 {EVT_PROGRESS_CURRENT_TEXT, F::ID_GAUGE_CURRENT, "Encoding video track (50%)..."}};
    for (const auto& t : texts) {
        wxThreadEvent event(t.type);
        event.SetString(t.text);
        // ProcessEvent runs the handlers before it returns, unlike a queued event, so the
        // description can be checked on the next line without waiting.
        Controller::instance().m_eventHandler->ProcessEvent(event);
        EXPECT_EQ(accessibleDescription(main.child(t.bar)), t.text);
    }
}

// Each dialog is examined while it is running modally, and closed at the end of its lambda so that
// the modal run can finish.
TEST(AccessibleTree, DialogControlsByRoleAndName)
{
    auto options = std::make_shared<encodeOptions>();
    auto* config = new MovieConfigDlg(options, testFrame(), "Movie Config");
    runModal(config, [config] {
        // No page is switched before the check, so controls must be found whether or not their tab
        // is the selected one. "Quality" is expected twice, as a slider and as a combo box.
        expectControls(config, {
                                   {"page tab", "Audio"},
                                   {"page tab", "Video"},
                                   {"combo box", "Method"},
                                   {"combo box", "Channels"},
                                   {"combo box", "Sample Rate"},
                                   {"slider", "Quality"},
                                   {"spin button", "Max bitrate (kbps)"},
                                   {"combo box", "Quality"},
                                   {"check box", "Rescale"},
                                   {"combo box", "Algorithm"},
                                   {"spin button", "Width"},
                                   {"spin button", "Height"},
                                   {"push button", "Apply"},
                               });
        config->Close();
    });
    // Closing a modal dialog only hides it. Destroy frees it, the way wxWidgets wants top-level
    // windows deleted, with events still pending for them taken into account.
    config->Destroy();

    auto* prefs = new PrefsDlg(testFrame());
    runModal(prefs, [prefs] {
        expectControls(prefs, {
                                  {"check box", "Clear log for each encode session"},
                                  {"check box", "Show requirements dialog on startup"},
                                  {"combo box", "Language"},
                              });
        prefs->Close();
    });
    prefs->Destroy();

    auto* requirements = new RequirementsDlg(testFrame());
    runModal(requirements, [requirements] {
        expectControls(requirements, {
                                         {"push button", "OK"},
                                         {"check box", "Don't show this again"},
                                     });
        requirements->Close();
    });
    requirements->Destroy();
}

// The slider's position stands for a quality: shown beside it and given to
// the screen reader as the slider's description, as the keys move it.
TEST(QualitySlider, ShowsAndSpeaksTheQuality)
{
    using Dlg = MovieConfigDlg;
    auto options = std::make_shared<encodeOptions>();
    // Set before the dialog is built, so that the first checks show the option being carried into
    // the slider.
    options->audioQuality = 0.2f;
    auto* config = new MovieConfigDlg(options, testFrame(), "Movie Config");
    runModal(config, [config] {
        auto* slider = wxStaticCast(config->FindWindow(Dlg::ID_SLIDER_AUDIO_QUALITY), wxSlider);
        wxWindow* shown = config->FindWindow(Dlg::ID_STATIC_AUDIO_QUALITY);
        ASSERT_NE(shown, nullptr);
        // The positions are steps of 0.1 starting at -0.1, so quality 0.2 lies (0.2 + 0.1) / 0.1 =
        // 3 steps from the lower end.
        EXPECT_EQ(slider->GetValue(), 3);
        EXPECT_EQ(shown->GetLabel(), "0.2");
        EXPECT_EQ(accessibleDescription(slider), "0.2");
        config->Raise();
        slider->SetFocus();
        // Simulated keys go to whatever window has the keyboard focus, and the focus may arrive
        // only after some events have been handled. Typing before that would send the keys
        // elsewhere.
        ASSERT_TRUE(waitFor([slider] { return wxWindow::FindFocus() == slider; }));
        // The order counts, as each key starts from where the last one left the slider: End goes
        // to 1.0, Left takes one step back to 0.9, Home goes to -0.1, and Right takes one step up
        // to 0.0.
        const struct {
            int key;
            const char* quality;
        } keys[] = {{WXK_END, "1.0"}, {WXK_LEFT, "0.9"}, {WXK_HOME, "-0.1"}, {WXK_RIGHT, "0.0"}};
        for (const auto& k : keys) {
            wxUIActionSimulator().Char(k.key);
            // The key press comes back through the event queue, so the label is awaited. The
            // description is then read without a wait, which requires the dialog to have updated
            // it by the time the new label is seen.
            EXPECT_TRUE(waitFor([&] { return shown->GetLabel() == k.quality; })) << k.quality << " " << shown->GetLabel();
            EXPECT_EQ(accessibleDescription(slider), k.quality);
        }
        config->Close();
    });
    config->Destroy();
}

} // namespace
