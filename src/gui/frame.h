// The main window: menus, toolbar, the importer choice, the two previews,
// the batch and the log, and the two progress bars of a session. Every
// command goes to the controller; whether a command is enabled is asked of
// the controller by the update-UI handlers whenever the toolkit updates the
// window. The window is not resizable: its size is what its contents need.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/icon.h>

class LogView;
class wxCloseEvent;
class wxUpdateUIEvent;

class frame : public wxFrame {
    wxDECLARE_CLASS(frame);
    wxDECLARE_EVENT_TABLE();

public:
    enum {
        ID_FRAME = 10000,
        ID_MENU_ABOUT = 10001,
        ID_MENU_EXIT = 10002,
        ID_MENU_PREFERENCES = 10003,
        ID_TOOLBAR = 10005,
        ID_TOOL_START_ENCODE = 10006,
        ID_PANEL = 10007,
        ID_FRAMEVIEW_ORIGINAL = 10008,
        ID_NOTEBOOK = 10010,
        ID_TOOL_ADD_MOVIES = 10012,
        ID_TOOL_REMOVE_MOVIES = 10013,
        ID_GAUGE_CURRENT = 10014,
        ID_CHOICE_IMPORTER = 10015,
        ID_STATIC_CURRENT = 10016,
        ID_MENU_ADD_DIR = 10017,
        ID_MENU_ADD_MOVIES = 10018,
        ID_MENU_REMOVE_MOVIES = 10019,
        ID_MENU_CLEAR_BATCH = 10020,
        ID_MENU_VIEW_MANUAL = 10021,
        ID_MENU_VISIT_WEBSITE = 10022,
        ID_STATIC_TOTAL = 10023,
        ID_GAUGE_TOTAL = 10024,
        ID_TOOL_ADD_DIR = 10025,
        ID_TOOL_CONFIG_MOVIE = 10026,
        ID_FRAMEVIEW_KILN = 10027,
        ID_CHECK_SHOW_ORIGINAL = 10028,
        ID_CHECK_SHOW_KILN = 10029,
        ID_TOOL_STOP_ENCODE = 10030,
        ID_MENU_OPEN = 10031,
        ID_TOOL_CLEAR_LOG = 10032,
        ID_MENU_SAVE = 10033,
        ID_MENU_SAVE_AS = 10034,
        ID_MENU_CONFIG_MOVIE = 10035,
        ID_MENU_CLEAR_LOG = 10036,
        ID_MENU_START_ENCODE = 10037,
        ID_MENU_STOP_ENCODE = 10038,
    };

    static constexpr long SYMBOL_FRAME_STYLE = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX;

    frame(const wxString& caption, const wxSize& size);
    // Ends the last session (a running one is stopped) and takes the
    // controls back from the controller.
    ~frame() override;

    // Makes every control, in a fixed order with fixed identifiers (the
    // batch view and the log view bring their own), and hands the
    // controller its ten.
    void CreateControls();

    static bool ShowToolTips() { return true; }

    // The toolbar pictures by resource name ("../res/button_add_movie.png");
    // an empty bitmap for a name not known.
    static wxBitmap GetBitmapResource(const wxString& name);
    // "WXICON_AAA": the application icon.
    static wxIcon GetIconResource(const wxString& name);

    // Commands.
    void OnFileOpenClick(wxCommandEvent& event);
    void OnFileSaveClick(wxCommandEvent& event);
    void OnFileSaveAsClick(wxCommandEvent& event);
    void OnAddDirClick(wxCommandEvent& event);
    void OnAddMoviesClick(wxCommandEvent& event);
    void OnExitClick(wxCommandEvent& event);
    void OnClearBatchClick(wxCommandEvent& event);
    void OnClearLogClick(wxCommandEvent& event);
    void OnPreferencesClick(wxCommandEvent& event);
    void OnConfigMovieClick(wxCommandEvent& event);
    void OnRemoveMoviesClick(wxCommandEvent& event);
    void OnStartEncodeClick(wxCommandEvent& event);
    void OnStopEncodeClick(wxCommandEvent& event);
    void OnViewManualClick(wxCommandEvent& event);
    void OnVisitWebsiteClick(wxCommandEvent& event);
    void OnAboutClick(wxCommandEvent& event);
    void OnImporterSelected(wxCommandEvent& event);
    void OnShowOriginalClick(wxCommandEvent& event);
    void OnShowKilnClick(wxCommandEvent& event);

    // Enable rules.
    void OnIdleOnlyUpdate(wxUpdateUIEvent& event);
    void OnFileSaveUpdate(wxUpdateUIEvent& event);
    void OnClearBatchUpdate(wxUpdateUIEvent& event);
    void OnClearLogUpdate(wxUpdateUIEvent& event);
    void OnConfigMovieUpdate(wxUpdateUIEvent& event);
    void OnRemoveMoviesUpdate(wxUpdateUIEvent& event);
    void OnStartEncodeUpdate(wxUpdateUIEvent& event);
    void OnStopEncodeUpdate(wxUpdateUIEvent& event);

    void OnCloseWindow(wxCloseEvent& event);

private:
    // The log view this window made: the controller's controls are this
    // window's while it holds this one.
    LogView* m_logView = nullptr;
};
