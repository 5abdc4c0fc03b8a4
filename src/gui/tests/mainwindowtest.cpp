/*
 * Drives the real main window without a person at the screen. MainWindow resets the one shared
 * Controller, shows a frame and reads state back from its child windows, so a second MainWindow
 * alive at the same time would wipe the first one's batch. A DialogRecorder answers the modal
 * dialogs that come up meanwhile. ProgramEnvironment prepares settings, QuickTime and importers
 * for the whole test program before the first window is made.
 */
#include "mainwindowtest.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statbmp.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "core/translations.h"
#include "files.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/logview.h"
#include "guitest.h"
#include "importers/importerregistry.h"
#include "settingstest.h"
#include "testpaths.h"

wxString TempDir::copyFixture(const wxString& name, const wxString& as) const
{
    const wxString target = file(as.empty() ? name : as);
    if (!wxCopyFile(fixture(name), target))
        ADD_FAILURE() << "can't copy fixture " << name;
    return target;
}

wxString TempDir::write(const wxString& name, const std::string& text) const
{
    const wxString path = file(name);
    EXPECT_TRUE(writeFile(path.utf8_string(), text)) << path;
    return path;
}

wxString longMovie(const TempDir& dir)
{
    // Made once, into the build tree, beside the fixtures.
    static wxString made;
    if (made.empty()) {
        const wxString path = wxString::FromUTF8(buildDirectory()) + "/tests/frame-long.mp4";
        // A file left by an earlier run is used as it stands; after a change to the recipe below
        // it has to be deleted for the new one to take effect.
        if (!wxFileName::FileExists(path)) {
            // The movie gets its final name only after ffmpeg has succeeded, so an interrupted run
            // leaves no half-made file to be reused. The working name still ends in .mp4 because
            // ffmpeg picks the container from the extension.
            const wxString part = path + ".making.mp4";
            const wxString bars = "color=%s:s=160x180:r=25:d=30";
            // Four 160x180 bars side by side make 640x180, the same width as the top, which vstack
            // requires; stacked, the two give 640x360. The four %s in the joined text take the
            // colours in order.
            const wxString graph = wxString::Format(
                "testsrc2=s=640x180:r=25:d=30[top];" + bars + "[a];" + bars + "[b];" + bars + "[c];" + bars +
                    "[d];[a][b][c][d]hstack=inputs=4[bottom];[top][bottom]vstack,format=yuv420p[v]",
                "red", "lime", "blue", "white");
            const wxString command = "ffmpeg -nostdin -hide_banner -loglevel error -y -filter_complex \"" + graph +
                                     "\" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 -map [v] "
                                     "-map 0:a -c:v libx264 -preset ultrafast -c:a aac -b:a 64k \"" +
                                     part + "\"";
            wxArrayString out, err;
            const long status = wxExecute(command, out, err, wxEXEC_SYNC);
            if (status != 0 || !wxRenameFile(part, path)) {
                ADD_FAILURE() << "ffmpeg failed: " << wxJoin(err, '\n');
                return wxString();
            }
        }
        made = path;
    }
    const wxString target = dir.file("long.mp4");
    if (!wxCopyFile(made, target))
        ADD_FAILURE() << "can't copy " << made;
    return target;
}

MainWindow::MainWindow() : m_frame(new frame("Kiln Encoder", wxSize(640, 480)))
{
    // Each window starts as the program's would: no batch list file yet.
    Controller::instance().m_batchList = BatchList();
    Controller::instance().initialise();
    m_frame->Show();
    // A fixed place, so that screenshots and clicks find it whole.
    m_frame->Move(0, 0);
    EXPECT_TRUE(showAndPaint(m_frame.get()));
}

MainWindow::~MainWindow()
{
    // The weak reference is null once the window has been closed and deleted. Otherwise the
    // session is released while its window still exists.
    if (frame* window = m_frame.get()) {
        Controller::instance().releaseSession();
        window->Destroy();
    }
    // Destroy() on a top-level window only queues the deletion, so pending events are handled here
    // to let it happen before the next test.
    flushEvents();
}

BatchView* MainWindow::batch() const
{
    return wxStaticCast(child(BatchView::ID_BATCHVIEW), BatchView);
}

LogView* MainWindow::log() const
{
    return wxStaticCast(child(LogView::ID_LOGVIEW), LogView);
}

wxNotebook* MainWindow::notebook() const
{
    return wxStaticCast(child(frame::ID_NOTEBOOK), wxNotebook);
}

// Records a failure and returns null when the window is gone or has no such child. Helpers such as
// logText() and names() use the result unchecked, so call them only while the window exists.
wxWindow* MainWindow::child(int id) const
{
    wxWindow* found = m_frame ? m_frame->FindWindow(id) : nullptr;
    EXPECT_NE(found, nullptr) << "no window " << id;
    return found;
}

wxString MainWindow::logText() const
{
    return log()->GetTextCtrl()->GetValue();
}

std::vector<wxString> MainWindow::names() const
{
    std::vector<wxString> result;
    BatchView* view = batch();
    for (int row = 0; row < view->GetItemCount(); ++row)
        result.push_back(view->GetTextValue(row, BatchView::COL_NAME));
    return result;
}

std::vector<wxString> MainWindow::paths() const
{
    std::vector<wxString> result;
    for (batchJob* job : batch()->jobs())
        result.push_back(job->info->path);
    return result;
}

void MainWindow::select(const std::vector<int>& rows) const
{
    BatchView* view = batch();
    view->UnselectAll();
    for (int row : rows)
        view->SelectRow(unsigned(row));
}

void MainWindow::updateUI() const
{
    m_frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

bool MainWindow::menuEnabled(int id) const
{
    return m_frame->GetMenuBar()->IsEnabled(id);
}

bool MainWindow::toolEnabled(int id) const
{
    return m_frame->GetToolBar()->GetToolEnabled(id);
}

DialogRecorder::DialogRecorder(int answer) : answer(answer)
{
    Register();
}

DialogRecorder::~DialogRecorder()
{
    Unregister();
}

// A result other than wxID_NONE makes ShowModal() return it at once without showing the dialog, so
// the calling code takes it for the user's choice.
int DialogRecorder::Enter(wxDialog* dialog)
{
    // The native box and the one that draws its own icon alike.
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        MessageSeen seen{box->GetMessage(), box->GetCaption(), box->GetMessageDialogStyle(), wxImage()};
        for (wxWindow* child : dialog->GetChildren())
            if (auto* picture = dynamic_cast<wxStaticBitmap*>(child); picture && picture->GetBitmap().IsOk())
                seen.icon = picture->GetBitmap().ConvertToImage();
        messages.push_back(seen);
        if (!screenshot.empty()) {
            saveScreenshot(dialog, screenshot);
            dialog->Hide();
        }
        return answer;
    }
    // A native file dialog has no title until it is shown: its message.
    if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
        others.push_back(files->GetMessage());
    else
        others.push_back(dialog->GetTitle());
    return wxID_CANCEL;
}

bool waitForSessionEnd(int timeoutMs)
{
    const bool ended = waitFor([] { return !Controller::instance().isSessionRunning(); }, timeoutMs);
    flushEvents();
    // Handlers run by the first call may queue further events; the second call picks those up.
    flushEvents();
    return ended;
}

int countLines(const wxString& text, const wxString& part)
{
    int count = 0;
    // The '\0' turns off wxSplit's escape character, by default a backslash, which would keep a
    // newline right after it from splitting. A line counts once however often it holds the part:
    // "a a\nb\na" searched for "a" gives 2.
    for (const wxString& line : wxSplit(text, '\n', '\0'))
        if (line.Contains(part))
            ++count;
    return count;
}

wxArrayString strings(std::initializer_list<wxString> items)
{
    wxArrayString array;
    for (const wxString& item : items)
        array.push_back(item);
    return array;
}

ProgramEnvironment::ProgramEnvironment(bool translations) : m_translations(translations) {}

// Defined here because the header only declares TempConfig, and unique_ptr needs the complete type
// to delete it.
ProgramEnvironment::~ProgramEnvironment() = default;

void ProgramEnvironment::SetUp()
{
    // The temporary settings come first and, in TearDown(), go last, so they are in place for as
    // long as QuickTime runs.
    m_config = std::make_unique<TempConfig>();
    if (m_translations)
        startTranslations(wxString(), true);
    startQuickTime();
    registerImporters();
}

void ProgramEnvironment::TearDown()
{
    stopQuickTime();
    m_config.reset();
}
