#include "gui/controller.h"

#include <algorithm>
#include <memory>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/mimetype.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "core/outputfile.h"
#include "core/sessionevents.h"
#include "core/sharedoutput.h"
#include "core/transcodethread.h"
#include "gui/aboutdlg.h"
#include "gui/batchview.h"
#include "gui/eventhandler.h"
#include "gui/frameview.h"
#include "gui/logview.h"
#include "gui/movieconfigdlg.h"
#include "gui/prefsdlg.h"
#include "gui/settings.h"
#include "gui/website.h"
#include "importers/moviecandidates.h"

#ifndef KILN_DOC_DIR
#define KILN_DOC_DIR "/usr/local/share/doc/KilnEncoder"
#endif
// The documentation folder as seen from the program's folder once installed.
#ifndef KILN_DOC_DIR_FROM_BIN
#define KILN_DOC_DIR_FROM_BIN "../share/doc/KilnEncoder"
#endif

namespace {

const char* const MANUAL_NAME = "KilnEncoderManual.pdf";

// The notebook's pages.
enum { PAGE_BATCH = 0, PAGE_LOG = 1 };

bool isBatchList(const wxString& path)
{
    return wxFileName(path).GetExt().Lower() == "kbl" && wxFileName::FileExists(path);
}

} // namespace

Controller& Controller::instance()
{
    static Controller controller;
    return controller;
}

Controller::Controller() : m_eventHandler(std::make_shared<EventHandler>()) {}

// Touches no window: by now they are gone.
Controller::~Controller() = default;

int Controller::initialise()
{
    wxASSERT_MSG(
        m_batchView != nullptr && m_frameView1 != nullptr && m_frameView2 != nullptr && m_logView != nullptr,
        "m_batchView != nullptr && m_frameView1 != nullptr && m_frameView2 != nullptr && m_logView != nullptr");
    wxASSERT_MSG(m_notebook != nullptr && m_importerChoice != nullptr,
                 "m_notebook != nullptr && m_importerChoice != nullptr");
    wxASSERT_MSG(
        m_progressStaticTotal != nullptr && m_progressBarTotal != nullptr && m_progressStaticCurrent != nullptr &&
            m_progressBarCurrent != nullptr,
        "m_progressStaticTotal != nullptr && m_progressBarTotal != nullptr && m_progressStaticCurrent != nullptr && "
        "m_progressBarCurrent != nullptr");
    return 0;
}

// --- controls -------------------------------------------------------------

void Controller::setBatchView(BatchView* batchView)
{
    m_batchView = batchView;
}

void Controller::setFrameView1(FrameView* frameView)
{
    m_frameView1 = frameView;
}

void Controller::setFrameView2(FrameView* frameView)
{
    m_frameView2 = frameView;
}

void Controller::setLogView(LogView* logView)
{
    m_logView = logView;
}

void Controller::setNotebook(wxNotebook* notebook)
{
    m_notebook = notebook;
}

void Controller::setProgressStaticTotal(wxStaticText* text)
{
    m_progressStaticTotal = text;
}

void Controller::setProgressBarTotal(wxGauge* gauge)
{
    m_progressBarTotal = gauge;
}

void Controller::setProgressStaticCurrent(wxStaticText* text)
{
    m_progressStaticCurrent = text;
}

void Controller::setProgressBarCurrent(wxGauge* gauge)
{
    m_progressBarCurrent = gauge;
}

void Controller::setImporterChoice(wxChoice* choice)
{
    m_importerChoice = choice;
}

// --- log --------------------------------------------------------------------

void Controller::showLogPage()
{
    if (m_notebook != nullptr && m_notebook->GetPageCount() > PAGE_LOG)
        m_notebook->SetSelection(PAGE_LOG);
}

void Controller::logError(const wxString& text)
{
    Controller& controller = instance();
    wxCHECK_RET(controller.m_logView != nullptr, "m_logView != nullptr");
    controller.showLogPage();
    controller.m_logView->AppendError(text);
}

void Controller::logInfo(const wxString& text)
{
    Controller& controller = instance();
    wxCHECK_RET(controller.m_logView != nullptr, "m_logView != nullptr");
    controller.m_logView->AppendInfo(text);
}

void Controller::logWarning(const wxString& text)
{
    Controller& controller = instance();
    wxCHECK_RET(controller.m_logView != nullptr, "m_logView != nullptr");
    controller.showLogPage();
    controller.m_logView->AppendWarning(text);
}

// --- batch lists ------------------------------------------------------------

bool Controller::isBatchModified() const
{
    return m_batchView != nullptr && m_batchView->isModified();
}

bool Controller::saveChangesFirst(Before before)
{
    // An empty batch that is in no file has nothing to lose.
    if (!isBatchModified() || (m_batchView->GetItemCount() == 0 && m_batchList.getPath().empty()))
        return true;
    wxString question;
    switch (before) {
    case Before::Closing:
        question = _("Do you want to save the changes to the batch before closing?");
        break;
    case Before::Opening:
        question = _("Do you want to save the changes to the batch before opening another batch list?");
        break;
    case Before::Clearing:
        question = _("Do you want to save the changes to the batch before clearing it?");
        break;
    }
    wxMessageDialog dialog(wxTheApp->GetTopWindow(), question, _("Kiln Encoder"),
                           wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING);
    dialog.SetExtendedMessage(_("If you don't save, the changes will be lost."));
    dialog.SetYesNoCancelLabels(_("&Save"), _("Do&n't Save"), _("&Cancel"));
    switch (dialog.ShowModal()) {
    case wxID_YES:
        // Saving goes on only when the batch really is in a file.
        return m_batchList.getPath().empty() ? onFileSaveAs() : onFileSave();
    case wxID_NO:
        return true;
    default:
        return false;
    }
}

void Controller::onFileOpen()
{
    if (!saveChangesFirst(Before::Opening))
        return;
    wxFileDialog dialog(wxTheApp->GetTopWindow(), _("Select batch list..."), wxEmptyString, wxEmptyString,
                        _("Kiln Batch List (*.kbl)|*.kbl"), wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    if (dialog.ShowModal() == wxID_OK)
        onFileOpenSelected(dialog.GetPath());
}

void Controller::onFileOpenSelected(const wxString& path)
{
    wxCHECK_RET(m_batchView != nullptr && m_logView != nullptr, "m_batchView != nullptr && m_logView != nullptr");
    // The batch goes first: a file that can't be read leaves it empty.
    m_batchView->clearJobs();
    std::vector<batchJob*> jobs;
    const int result = m_batchList.load(path, jobs);
    if (result != 0) {
        // The file of the batch that was there is not the current file any
        // more: a Save would write the empty batch over it.
        m_batchList = BatchList();
        m_batchView->setModified(false);
        m_logView->AppendError(codedLine(_("Couldn't read batch from file"), result));
        return;
    }
    // Every row in one pass. A long list shows its progress after a moment,
    // and may be stopped: the batch then holds what was added, and has no
    // file (a Save would write the part over the whole).
    wxStopWatch clock;
    std::unique_ptr<wxProgressDialog> progress;
    bool stopped = false;
    const size_t added = m_batchView->addItems(jobs, [&](size_t done) {
        if (!progress && clock.Time() > m_loadProgressDelayMs)
            progress = std::make_unique<wxProgressDialog>(
                _("Opening batch list"), wxString::Format(_("Adding the movies of %s..."), wxFileName(path).GetFullName()),
                int(jobs.size()), wxTheApp->GetTopWindow(), wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
        if (progress && !progress->Update(int(done))) {
            stopped = true;
            return false;
        }
        return true;
    });
    for (size_t i = added; i < jobs.size(); ++i)
        delete jobs[i];
    if (stopped) {
        m_batchList = BatchList();
        logWarning(wxString::Format(_("Opening %s was stopped: the batch holds %zu of its %zu movies.\n"), path,
                                    added, jobs.size()));
    }
    m_batchView->setModified(false);
}

bool Controller::onFileSave()
{
    return saveBatch(m_batchList.getPath());
}

bool Controller::saveBatch(const wxString& path)
{
    wxCHECK_MSG(m_logView != nullptr && m_batchView != nullptr, false,
                "m_logView != nullptr && m_batchView != nullptr");
    std::vector<batchJob*> jobs;
    collectJobs(jobs);
    const int result = m_batchList.save(path, jobs);
    if (result != 0) {
        m_logView->AppendError(codedLine(_("Couldn't write batch to file"), result));
        return false;
    }
    m_batchView->setModified(false);
    return true;
}

bool Controller::canEnableFileSave() const
{
    return !isSessionRunning() && !m_batchList.getPath().empty();
}

bool Controller::onFileSaveAs()
{
    wxFileDialog dialog(wxTheApp->GetTopWindow(), _("Select batch list..."), wxEmptyString, wxEmptyString,
                        _("Kiln Batch List (*.kbl)|*.kbl"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                        wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    return onFileSaveAsSelected(dialog.GetPath());
}

wxString Controller::withListExtension(const wxString& path)
{
    // The chooser shows *.kbl files only: a name typed without an extension
    // gets the list's, so the file is found again.
    if (path.empty() || wxFileName(path).HasExt())
        return path;
    return path + ".kbl";
}

bool Controller::onFileSaveAsSelected(const wxString& chosen)
{
    // The chooser asked about the name as typed; a name that gets the
    // extension may be another file, which is not replaced unasked.
    const wxString path = withListExtension(chosen);
    if (path != chosen && wxFileName::Exists(path)) {
        const int answer =
            wxMessageBox(wxString::Format(_("A file named \"%s\" already exists. Do you want to replace it?"),
                                          wxFileName(path).GetFullName()),
                         _("Kiln Encoder"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, wxTheApp->GetTopWindow());
        if (answer != wxYES)
            return false;
    }
    return saveBatch(path);
}

void Controller::collectJobs(std::vector<batchJob*>& jobs) const
{
    wxCHECK_RET(m_batchView != nullptr, "m_batchView != nullptr");
    for (int row = 0; row < m_batchView->GetItemCount(); ++row)
        jobs.push_back(m_batchView->jobAt(unsigned(row)));
}

// --- adding movies ----------------------------------------------------------

void Controller::onAddDirectory()
{
    wxDirDialog dialog(wxTheApp->GetTopWindow(), _("Select a directory of movies to add to the batch..."),
                       wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                       "wxDirCtrl");
    if (dialog.ShowModal() == wxID_OK)
        addDirectory(dialog.GetPath());
}

void Controller::addDirectory(const wxString& directory)
{
    // The encoder's own outputs in the folder are no movies to add.
    const wxArrayString refused = addCandidates(withoutKilnOutputs(directoryFiles(directory)));
    if (!refused.empty())
        reportInvalidMovies(refused);
}

void Controller::onAddMovies()
{
    wxFileDialog dialog(wxTheApp->GetTopWindow(), _("Select movies to add to the batch..."), wxEmptyString,
                        wxEmptyString, _("All Movie Files (*.*)|*.*"), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    addMovies(paths);
}

void Controller::addMovies(const wxArrayString& paths)
{
    const wxArrayString refused = addCandidates(std::vector<wxString>(paths.begin(), paths.end()));
    if (!refused.empty())
        reportInvalidMovies(refused);
}

wxArrayString Controller::addCandidates(const std::vector<wxString>& files)
{
    wxArrayString refused;
    wxCHECK_MSG(m_batchView != nullptr, refused, "m_batchView != nullptr");
    for (const wxString& path : ::addMovies(files, *m_batchView))
        refused.push_back(path);
    return refused;
}

void Controller::addMovie(batchJob* job)
{
    wxCHECK_RET(job != nullptr && m_batchView != nullptr, "job != nullptr && m_batchView != nullptr");
    m_batchView->addItem(job);
}

void Controller::fillEncodeOptions(batchJob* job)
{
    ::fillEncodeOptions(job);
}

void Controller::reportInvalidMovies(const wxArrayString& paths)
{
    wxCHECK_RET(m_logView != nullptr, "m_logView != nullptr");
    // Through the warning path: the box sends the user to the log view, so
    // the Log page comes to the front.
    for (const wxString& path : paths)
        logWarning(invalidMovieLine(path));
    wxMessageBox(_("Some files were selected that were deemed invalid by Kiln Encoder. This could be because they "
                   "aren't movies or that they're movies with DRM. See the log view for more details."),
                 _("Some invalid files or movies selected"), wxOK | wxICON_WARNING, nullptr);
}

void Controller::openOrAdd(const wxArrayString& paths)
{
    std::vector<wxString> files;
    for (const wxString& given : paths) {
        // Full paths, as the dialogs give them.
        const bool directory = wxFileName::DirExists(given);
        wxFileName name = directory ? wxFileName::DirName(given) : wxFileName(given);
        name.MakeAbsolute();
        const wxString path = directory ? name.GetPath() : name.GetFullPath();
        if (paths.size() == 1 && isBatchList(path)) {
            if (saveChangesFirst(Before::Opening))
                onFileOpenSelected(path);
            return;
        }
        if (directory) {
            const std::vector<wxString> inside = withoutKilnOutputs(directoryFiles(path));
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(path);
        }
    }
    const wxArrayString refused = addCandidates(files);
    if (!refused.empty())
        reportInvalidMovies(refused);
}

// --- removing and configuring -------------------------------------------------

void Controller::onRemoveMovies()
{
    wxCHECK_RET(m_batchView != nullptr, "m_batchView != nullptr");
    wxDataViewItemArray selections;
    m_batchView->GetSelections(selections);
    // Each item's row is found anew: deleting a row moves the later ones up.
    for (const wxDataViewItem& item : selections) {
        const int row = m_batchView->ItemToRow(item);
        if (row != wxNOT_FOUND)
            m_batchView->deleteJob(unsigned(row));
    }
}

bool Controller::canEnableRemoveMovies() const
{
    return !isSessionRunning() && m_batchView != nullptr && m_batchView->GetSelectedItemsCount() > 0;
}

void Controller::onConfigMovie()
{
    wxCHECK_RET(m_batchView != nullptr, "m_batchView != nullptr");
    wxDataViewItemArray selections;
    m_batchView->GetSelections(selections);
    wxCHECK_RET(selections.GetCount() == 1, "selections.GetCount() == 1");
    m_batchView->configureJob(m_batchView->jobOf(selections[0]));
}

bool Controller::canEnableConfigMovie() const
{
    return !isSessionRunning() && m_batchView != nullptr && m_batchView->GetSelectedItemsCount() == 1;
}

void Controller::onClearBatch()
{
    wxCHECK_RET(m_batchView != nullptr, "m_batchView != nullptr");
    if (!saveChangesFirst(Before::Clearing))
        return;
    m_batchView->clearJobs();
}

bool Controller::canEnableClearBatch() const
{
    return !isSessionRunning() && m_batchView != nullptr && m_batchView->GetItemCount() > 0;
}

void Controller::onClearLog()
{
    wxCHECK_RET(m_logView != nullptr, "m_logView != nullptr");
    m_logView->ClearLog();
}

// --- previews ----------------------------------------------------------------

void Controller::showFrame(std::atomic<bool>& shown, FrameView* view, bool show)
{
    shown = show;
    if (view != nullptr) {
        view->clearFrameData();
        view->Refresh();
    }
}

void Controller::onShowOriginalFrame(bool show)
{
    showFrame(m_sessionPayload.preview.showOriginalFrame, m_frameView1, show);
}

void Controller::onShowCompressedFrame(bool show)
{
    showFrame(m_sessionPayload.preview.showCompressedFrame, m_frameView2, show);
}

// --- dialogs, manual, web site ------------------------------------------------

void Controller::onPreferences()
{
    auto* dialog = new PrefsDlg(wxTheApp->GetTopWindow(), PrefsDlg::ID_PREFSDLG, _("Preferences"), wxDefaultPosition,
                                wxSize(400, 300));
    dialog->ShowModal();
    dialog->Destroy();
}

void Controller::onAbout()
{
    auto* dialog =
        new AboutDlg(wxTheApp->GetTopWindow(), AboutDlg::ID_ABOUTDLG, _("About"), wxDefaultPosition, wxSize(400, 300));
    dialog->ShowModal();
    dialog->Destroy();
}

std::vector<wxString> Controller::manualFolders(const wxString& executablePath)
{
    const wxString programFolder = wxFileName(executablePath).GetPath();
    // Installed under any prefix, or staged under a DESTDIR, the manual
    // keeps its place relative to the program.
    wxFileName installed = wxFileName::DirName(programFolder + wxFILE_SEP_PATH + KILN_DOC_DIR_FROM_BIN);
    installed.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    std::vector<wxString> folders{wxGetCwd(), programFolder};
    for (const wxString& folder : {installed.GetPath(), wxString::FromUTF8(KILN_DOC_DIR)}) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

wxString Controller::findManual()
{
    return findManual(wxStandardPaths::Get().GetExecutablePath());
}

wxString Controller::findManual(const wxString& executablePath)
{
    for (const wxString& folder : manualFolders(executablePath)) {
        const wxFileName candidate(folder, MANUAL_NAME);
        if (candidate.FileExists())
            return candidate.GetFullPath();
    }
    return wxString();
}

void Controller::onViewManual()
{
    const wxString manual = findManual();
    if (manual.empty()) {
        // The working folder and the program's are named as such.
        const std::vector<wxString> folders = manualFolders(wxStandardPaths::Get().GetExecutablePath());
        wxString others;
        for (size_t i = 2; i < folders.size(); ++i)
            others += (others.empty() ? "" : ", ") + folders[i];
        logError(wxString::Format(_("Couldn't find the Manual. Looked for %s in the working folder, beside the "
                                    "program and in %s.\n"),
                                  MANUAL_NAME, others));
        return;
    }
    // Launching hands the file to the desktop's opener, which can succeed
    // even where nothing opens PDF files: ask first whether anything does.
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("pdf"));
    const bool viewer = type && !type->GetOpenCommand(manual).empty();
    if (!viewer || !wxLaunchDefaultApplication(manual))
        logError(_("Couldn't open the Manual. Maybe you don't have a PDF viewer installed?\n"));
}

void Controller::onVisitWebsite()
{
    // Nothing visible when no browser opens: the toolkit's own error box is
    // kept away (it reports through the log), and one line goes to the log
    // view without bringing it to the front.
    bool launched = false;
    {
        wxLogNull quiet;
        launched = wxLaunchDefaultBrowser(KILN_WEB_SITE);
    }
    if (!launched && m_logView != nullptr)
        logInfo(wxString::Format(_("Couldn't open %s: no web browser was found.\n"), KILN_WEB_SITE));
}

// --- encode sessions ----------------------------------------------------------

bool Controller::isSessionRunning() const
{
    return m_transcodeThread != nullptr && m_transcodeThread->IsRunning();
}

void Controller::onStartSession()
{
    onCommenceSession();
}

void Controller::onCommenceSession()
{
    wxCHECK_RET(m_batchView != nullptr && m_logView != nullptr && m_importerChoice != nullptr,
                "m_batchView != nullptr && m_logView != nullptr && m_importerChoice != nullptr");
    wxCHECK_RET(!isSessionRunning(), "!isSessionRunning()");

    // The thread of a session that ended by itself is joined first.
    joinSession();

    if (Settings::instance().clearLog)
        m_logView->ClearLog();

    if (m_batchView->GetSelectedItemsCount() == 1)
        m_batchView->UnselectAll();

    m_sessionPayload.importer = m_importerChoice->GetSelection() == 0 ? IMPORTER_DIRECTSHOW : IMPORTER_QUICKTIME;
    m_sessionPayload.quit = false;
    m_sessionPayload.jobs.clear();
    collectJobs(m_sessionPayload.jobs);
    // No movie may be written over another movie of the batch or over the
    // batch list it came from.
    auto filesRead = std::make_shared<FilesRead>();
    filesRead->addMovies(m_sessionPayload.jobs);
    if (!m_batchList.getPath().empty())
        filesRead->addBatchList(m_batchList.getPath());
    m_sessionPayload.filesRead = filesRead;
    m_sessionPayload.preview.originalPane = m_frameView1;
    m_sessionPayload.preview.compressedPane = m_frameView2;

    // Each movie is written beside itself with the extension "kvc": two
    // movies of one name in one folder would leave only the later's file.
    for (const wxString& line : sharedOutputWarnings(m_sessionPayload.jobs))
        logWarning(line);

    auto thread = std::make_unique<TranscodeThread>(m_eventHandler, &m_sessionPayload);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        // A thread that never ran can't be waited for: it is deleted as it
        // is. The user is told rather than left with a Start that does
        // nothing.
        logError(_("Couldn't start the encode session.\n"));
        return;
    }
    m_transcodeThread = std::move(thread);
}

bool Controller::canEnableStartSession() const
{
    return !isSessionRunning() && m_batchView != nullptr && m_batchView->GetItemCount() > 0;
}

void Controller::onStopSession()
{
    stopSession();
}

void Controller::joinSession()
{
    if (m_transcodeThread) {
        m_transcodeThread->Wait();
        m_transcodeThread.reset();
    }
    // The panes are the session's only while its thread exists: the next
    // session is given them anew, and a window that goes leaves none behind.
    m_sessionPayload.preview.originalPane = nullptr;
    m_sessionPayload.preview.compressedPane = nullptr;
}

void Controller::stopSession()
{
    if (isSessionRunning())
        releaseSession();
}

void Controller::releaseSession()
{
    if (isSessionRunning())
        m_sessionPayload.quit = true;
    joinSession();
}
