// The controller: carries out every command of the main window (batch lists,
// adding, removing and configuring movies, the log, the small dialogs, the
// manual and the web site) and runs the encode sessions. The main window
// hands it its controls while it is built and asks it, in its update-UI
// handlers, whether each command is enabled. One process-wide instance,
// used on the GUI thread only.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "core/batchlist.h"
#include "core/movierecords.h"
#include "core/sessionpayload.h"

class BatchView;
class EventHandler;
class FrameView;
class LogView;
class TranscodeThread;
class wxChoice;
class wxGauge;
class wxNotebook;
class wxStaticText;

class Controller {
public:
    // The one controller, made on first use.
    static Controller& instance();

    // Checks that the main window has handed over all ten controls. Returns
    // 0 (the FFmpeg libraries need no registration of their formats).
    int initialise();

    // The main window's controls (not owned). Each setter also accepts
    // nullptr: the window unsets them when it goes away.
    void setBatchView(BatchView* batchView);
    void setFrameView1(FrameView* frameView);
    void setFrameView2(FrameView* frameView);
    void setLogView(LogView* logView);
    void setNotebook(wxNotebook* notebook);
    void setProgressStaticTotal(wxStaticText* text);
    void setProgressBarTotal(wxGauge* gauge);
    void setProgressStaticCurrent(wxStaticText* text);
    void setProgressBarCurrent(wxGauge* gauge);
    void setImporterChoice(wxChoice* choice);

    // One line to the log. Errors and warnings bring the "Log" page to the
    // front first.
    static void logError(const wxString& text);
    static void logInfo(const wxString& text);
    static void logWarning(const wxString& text);

    // Batch lists. The saves return whether the batch was written.
    void onFileOpen();
    void onFileOpenSelected(const wxString& path);
    // How long opening a list may take before its progress box shows (ms).
    void setLoadProgressDelay(long milliseconds) { m_loadProgressDelayMs = milliseconds; }
    bool onFileSave();
    bool canEnableFileSave() const;
    bool onFileSaveAs();
    // The name the chooser gave: ".kbl" is added when it has no extension,
    // and an existing file of that name is replaced only if the user says so.
    bool onFileSaveAsSelected(const wxString& chosen);
    // A batch list's name as it is written: with ".kbl" added when the name
    // has no extension.
    static wxString withListExtension(const wxString& path);

    // Whether the batch changed since it was last opened or saved.
    bool isBatchModified() const;
    // What is about to throw the batch away.
    enum class Before { Closing, Opening, Clearing };
    // Asks first when the batch has unsaved changes: Save (Save As when the
    // batch has no file yet), Don't Save or Cancel. Returns whether to go
    // on: always when nothing changed, after Save only when it was saved.
    bool saveChangesFirst(Before before);

    // Adding movies: every file is probed and refused when it is not an
    // importable movie or already in the batch; the refused ones are
    // reported together, once.
    void onAddDirectory();
    void addDirectory(const wxString& directory);
    void onAddMovies();
    void addMovies(const wxArrayString& paths);
    void addMovie(batchJob* job);
    void reportInvalidMovies(const wxArrayString& paths);

    // Files and folders named on the command line or dropped on the main
    // window: one batch list alone is opened; otherwise folders are added
    // like Add Dir and files like Add Movie(s), refused ones reported once.
    void openOrAdd(const wxArrayString& paths);

    void onRemoveMovies();
    bool canEnableRemoveMovies() const;
    void onConfigMovie();
    bool canEnableConfigMovie() const;
    void onClearBatch();
    bool canEnableClearBatch() const;
    void onClearLog();

    // The preview check boxes: whether the session makes the picture of each
    // pane, from its next frame on. Either way the pane is blanked at once.
    void onShowOriginalFrame(bool show);
    void onShowCompressedFrame(bool show);

    void onPreferences();
    void onAbout();
    void onViewManual();
    void onVisitWebsite();

    // Where View Manual looks for the manual, in this order: the working
    // folder (the name as written), the program's folder, the documentation
    // folder beside the program's (../share/doc/KilnEncoder from bin/, so an
    // install under any prefix or DESTDIR finds its own), the documentation
    // folder the build was configured for. The first file found, or empty.
    static wxString findManual();
    static wxString findManual(const wxString& executablePath);
    static std::vector<wxString> manualFolders(const wxString& executablePath);

    void collectJobs(std::vector<batchJob*>& jobs) const;
    void fillEncodeOptions(batchJob* job);

    // Encode sessions.
    void onStartSession();
    void onCommenceSession();
    bool canEnableStartSession() const;
    void onStopSession();
    // Stops a running session: sets quit, waits for the thread to end
    // (blocking), deletes it. Nothing when no session runs: the thread of a
    // session that ended by itself stays until the next.
    void stopSession();
    // A session runs while the thread of the last one exists and runs.
    bool isSessionRunning() const;
    // Ends the last session for good when the main window goes: stops it if
    // it runs, and deletes its thread object either way.
    void releaseSession();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    std::shared_ptr<EventHandler> m_eventHandler;
    BatchView* m_batchView = nullptr;
    FrameView* m_frameView1 = nullptr;
    FrameView* m_frameView2 = nullptr;
    LogView* m_logView = nullptr;
    wxNotebook* m_notebook = nullptr;
    wxStaticText* m_progressStaticTotal = nullptr;
    wxGauge* m_progressBarTotal = nullptr;
    wxStaticText* m_progressStaticCurrent = nullptr;
    wxGauge* m_progressBarCurrent = nullptr;
    wxChoice* m_importerChoice = nullptr;
    BatchList m_batchList;
    // The thread of the current or last session; none before the first.
    std::unique_ptr<TranscodeThread> m_transcodeThread;
    // What each session works on; its preview panes are the two frame views,
    // its preview switches the states of their check boxes.
    SessionPayload m_sessionPayload;

private:
    long m_loadProgressDelayMs = 300;

    Controller();
    ~Controller();

    // Writes the batch to `path`; the line of a failure goes to the log.
    bool saveBatch(const wxString& path);
    // Runs the candidate steps for each file; returns the refused ones.
    wxArrayString addCandidates(const std::vector<wxString>& files);
    // Switches the notebook to the "Log" page.
    void showLogPage();
    // Waits for the last session's thread to end and deletes it (when there
    // is one), and takes the preview panes back from the payload.
    void joinSession();
    void showFrame(std::atomic<bool>& shown, FrameView* view, bool show);
};
