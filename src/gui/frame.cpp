/*
 * Builds the application's main window and turns its menu, toolbar, check box and close events
 * into calls on the one Controller. The constructor makes the native window and then all controls,
 * and hands the controller pointers to those it works with; from there the controller fills the
 * batch, log, previews and progress bars. Commands flow from the event table through one-line
 * handlers to the controller, and update-UI handlers ask it what may be enabled. The pointers are
 * borrowed, so the destructor ends the session first and then clears them. Closing passes through
 * one handler that can refuse, ask or stop the session.
 */
#include "gui/frame.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/sysopt.h>
#include <wx/toolbar.h>

#include "gui/accessible.h"
#include "gui/batchview.h"
#include "gui/controller.h"
#include "gui/droptarget.h"
#include "gui/frameview.h"
#include "gui/logview.h"
#include "gui/resources.h"
#include "importers/importerregistry.h"

// A command found in both the menu and the toolbar has two ids, so it needs two EVT_MENU rows and
// two EVT_UPDATE_UI rows; with one left out, the menu item and the button would disagree. Exit,
// Preferences and the help commands have no update row and so stay enabled during a session.
wxIMPLEMENT_CLASS(frame, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(frame, wxFrame)
    EVT_CLOSE(frame::OnCloseWindow)

    EVT_MENU(ID_MENU_OPEN, frame::OnFileOpenClick)
    EVT_UPDATE_UI(ID_MENU_OPEN, frame::OnIdleOnlyUpdate)
    EVT_MENU(ID_MENU_SAVE, frame::OnFileSaveClick)
    EVT_UPDATE_UI(ID_MENU_SAVE, frame::OnFileSaveUpdate)
    EVT_MENU(ID_MENU_SAVE_AS, frame::OnFileSaveAsClick)
    EVT_UPDATE_UI(ID_MENU_SAVE_AS, frame::OnIdleOnlyUpdate)
    EVT_MENU(ID_MENU_ADD_DIR, frame::OnAddDirClick)
    EVT_MENU(ID_TOOL_ADD_DIR, frame::OnAddDirClick)
    EVT_UPDATE_UI(ID_MENU_ADD_DIR, frame::OnIdleOnlyUpdate)
    EVT_UPDATE_UI(ID_TOOL_ADD_DIR, frame::OnIdleOnlyUpdate)
    EVT_MENU(ID_MENU_ADD_MOVIES, frame::OnAddMoviesClick)
    EVT_MENU(ID_TOOL_ADD_MOVIES, frame::OnAddMoviesClick)
    EVT_UPDATE_UI(ID_MENU_ADD_MOVIES, frame::OnIdleOnlyUpdate)
    EVT_UPDATE_UI(ID_TOOL_ADD_MOVIES, frame::OnIdleOnlyUpdate)
    EVT_MENU(ID_MENU_EXIT, frame::OnExitClick)

    EVT_MENU(ID_MENU_CLEAR_BATCH, frame::OnClearBatchClick)
    EVT_UPDATE_UI(ID_MENU_CLEAR_BATCH, frame::OnClearBatchUpdate)
    EVT_MENU(ID_MENU_CLEAR_LOG, frame::OnClearLogClick)
    EVT_MENU(ID_TOOL_CLEAR_LOG, frame::OnClearLogClick)
    EVT_UPDATE_UI(ID_MENU_CLEAR_LOG, frame::OnClearLogUpdate)
    EVT_UPDATE_UI(ID_TOOL_CLEAR_LOG, frame::OnClearLogUpdate)
    EVT_MENU(ID_MENU_PREFERENCES, frame::OnPreferencesClick)

    EVT_MENU(ID_MENU_CONFIG_MOVIE, frame::OnConfigMovieClick)
    EVT_MENU(ID_TOOL_CONFIG_MOVIE, frame::OnConfigMovieClick)
    EVT_UPDATE_UI(ID_MENU_CONFIG_MOVIE, frame::OnConfigMovieUpdate)
    EVT_UPDATE_UI(ID_TOOL_CONFIG_MOVIE, frame::OnConfigMovieUpdate)
    EVT_MENU(ID_MENU_REMOVE_MOVIES, frame::OnRemoveMoviesClick)
    EVT_MENU(ID_TOOL_REMOVE_MOVIES, frame::OnRemoveMoviesClick)
    EVT_UPDATE_UI(ID_MENU_REMOVE_MOVIES, frame::OnRemoveMoviesUpdate)
    EVT_UPDATE_UI(ID_TOOL_REMOVE_MOVIES, frame::OnRemoveMoviesUpdate)

    EVT_MENU(ID_MENU_START_ENCODE, frame::OnStartEncodeClick)
    EVT_MENU(ID_TOOL_START_ENCODE, frame::OnStartEncodeClick)
    EVT_UPDATE_UI(ID_MENU_START_ENCODE, frame::OnStartEncodeUpdate)
    EVT_UPDATE_UI(ID_TOOL_START_ENCODE, frame::OnStartEncodeUpdate)
    EVT_MENU(ID_MENU_STOP_ENCODE, frame::OnStopEncodeClick)
    EVT_MENU(ID_TOOL_STOP_ENCODE, frame::OnStopEncodeClick)
    EVT_UPDATE_UI(ID_MENU_STOP_ENCODE, frame::OnStopEncodeUpdate)
    EVT_UPDATE_UI(ID_TOOL_STOP_ENCODE, frame::OnStopEncodeUpdate)

    EVT_MENU(ID_MENU_VIEW_MANUAL, frame::OnViewManualClick)
    EVT_MENU(ID_MENU_VISIT_WEBSITE, frame::OnVisitWebsiteClick)
    EVT_MENU(ID_MENU_ABOUT, frame::OnAboutClick)

    EVT_CHOICE(ID_CHOICE_IMPORTER, frame::OnImporterSelected)
    EVT_UPDATE_UI(ID_CHOICE_IMPORTER, frame::OnIdleOnlyUpdate)
    EVT_UPDATE_UI(BatchView::ID_BATCHVIEW, frame::OnIdleOnlyUpdate)
    EVT_CHECKBOX(ID_CHECK_SHOW_ORIGINAL, frame::OnShowOriginalClick)
    EVT_CHECKBOX(ID_CHECK_SHOW_KILN, frame::OnShowKilnClick)
wxEND_EVENT_TABLE()
    // clang-format on

    frame::frame(const wxString& caption, const wxSize& size)
{
    // Toolbar pictures keep their own colours.
    wxSystemOptions::SetOption("msw.remap", 0);
    // The base class was default-constructed, so the native window comes into being only here. The
    // option above must be set before the toolbar exists, and CreateControls needs a real window
    // as parent.
    wxFrame::Create(nullptr, ID_FRAME, caption, wxDefaultPosition, size, SYMBOL_FRAME_STYLE, "frame");
    CreateControls();
    // Centred last, because CreateControls replaces the size passed in with the one the layout
    // needs.
    Centre(wxBOTH);
}

// The child windows are destroyed by the base class after this body has run, so the previews and
// the log still exist while the session is being ended here.
frame::~frame()
{
    // Example: if a second window is made while the first is open, its CreateControls replaces the
    // controller's pointers. When the first is then destroyed, the log views differ and it returns
    // without touching the second window's controls or session.
    Controller& controller = Controller::instance();
    // Only the window whose controls the controller holds.
    if (controller.m_logView == nullptr || controller.m_logView != m_logView)
        return;
    // The session's thread writes into the previews: it ends before they go.
    controller.releaseSession();
    // These are the same ten setters that CreateControls calls. A control newly handed to the
    // controller there must be cleared here too, or the controller keeps a pointer to a destroyed
    // window.
    controller.setBatchView(nullptr);
    controller.setFrameView1(nullptr);
    controller.setFrameView2(nullptr);
    controller.setLogView(nullptr);
    controller.setNotebook(nullptr);
    controller.setProgressBarTotal(nullptr);
    controller.setProgressStaticTotal(nullptr);
    controller.setProgressBarCurrent(nullptr);
    controller.setProgressStaticCurrent(nullptr);
    controller.setImporterChoice(nullptr);
}

// Nothing made here is deleted here: menus pass to the menu bar and it to the frame, windows
// belong to their parent, and sizers to the panel or the sizer they are added to. The order
// matters at the end, where the layout is measured, the controls are handed over, and the
// controller is first called to act on them.
void frame::CreateControls()
{
    // Menus. Each label carries its mnemonic; the accelerators are the
    // desktop's usual keys and stay outside the looked-up text.
    auto* menuFile = new wxMenu;
    // wxWidgets takes the text after the tab as the accelerator. Joining it on after the lookup
    // means a translation can change the label and its mnemonic but not the key.
    menuFile->Append(ID_MENU_OPEN, _("&Open") + "\tCtrl+O");
    menuFile->Append(ID_MENU_SAVE, _("&Save") + "\tCtrl+S");
    menuFile->Append(ID_MENU_SAVE_AS, _("Save &As") + "\tCtrl+Shift+S");
    menuFile->AppendSeparator();
    menuFile->Append(ID_MENU_ADD_DIR, _("Add &Dir"));
    menuFile->Append(ID_MENU_ADD_MOVIES, _("Add &Movie(s)"));
    menuFile->AppendSeparator();
    menuFile->Append(ID_MENU_EXIT, _("E&xit") + "\tCtrl+Q");
    auto* menuEdit = new wxMenu;
    menuEdit->Append(ID_MENU_CLEAR_BATCH, _("Clear &Batch"));
    menuEdit->Append(ID_MENU_CLEAR_LOG, _("Clear &Log"));
    menuEdit->AppendSeparator();
    menuEdit->Append(ID_MENU_PREFERENCES, _("&Preferences"));
    auto* menuBatch = new wxMenu;
    menuBatch->Append(ID_MENU_CONFIG_MOVIE, _("&Config Movie"));
    menuBatch->Append(ID_MENU_REMOVE_MOVIES, _("&Remove Movie(s)") + "\tDel");
    auto* menuEncode = new wxMenu;
    menuEncode->Append(ID_MENU_START_ENCODE, _("&Start Encode") + "\tF5");
    // The mnemonic is T because Start Encode in the same menu already has S; two equal ones would
    // make the key ambiguous.
    menuEncode->Append(ID_MENU_STOP_ENCODE, _("S&top Encode") + "\tShift+F5");
    auto* menuHelp = new wxMenu;
    menuHelp->Append(ID_MENU_VIEW_MANUAL, _("View &Manual"));
    menuHelp->Append(ID_MENU_VISIT_WEBSITE, _("&Visit Website"));
    menuHelp->AppendSeparator();
    menuHelp->Append(ID_MENU_ABOUT, _("&About"));
    auto* menuBar = new wxMenuBar;
    menuBar->Append(menuFile, _("&File"));
    menuBar->Append(menuEdit, _("&Edit"));
    menuBar->Append(menuBatch, _("&Batch"));
    // N, since E belongs to the Edit menu on the same bar.
    menuBar->Append(menuEncode, _("E&ncode"));
    menuBar->Append(menuHelp, _("&Help"));
    SetMenuBar(menuBar);

    // Toolbar.
    wxToolBar* toolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT, ID_TOOLBAR, "toolbar");
    // The bitmap size has to be set before the tools are added and the bar is realized.
    toolBar->SetToolBitmapSize(wxSize(32, 32));
    // Labels and tips marked for the template here, looked up where shown.
    const struct {
        // A row with wxID_SEPARATOR makes a gap in the bar, and its three strings are null.
        int id;
        const char* label;
        // Passed to GetBitmapResource, so it must start with "../res/button_" and end with ".png";
        // another form gives a null bitmap.
        const char* image;
        const char* tip;
    } tools[] = {
        {ID_TOOL_ADD_DIR, wxTRANSLATE("Add Dir"), "../res/button_add_folder.png",
         wxTRANSLATE("Add a folder of movies to the batch.")},
        {ID_TOOL_ADD_MOVIES, wxTRANSLATE("Add Movie(s)"), "../res/button_add_movie.png",
         wxTRANSLATE("Add movies to the batch.")},
        {ID_TOOL_CONFIG_MOVIE, wxTRANSLATE("Config Movie"), "../res/button_movie_config.png",
         wxTRANSLATE("Configure selected movie in the batch.")},
        {ID_TOOL_REMOVE_MOVIES, wxTRANSLATE("Remove Movie(s)"), "../res/button_remove_movie.png",
         wxTRANSLATE("Remove movies from the batch.")},
        {wxID_SEPARATOR, nullptr, nullptr, nullptr},
        {ID_TOOL_START_ENCODE, wxTRANSLATE("Start Encode"), "../res/button_start_session.png",
         wxTRANSLATE("Starts the encode session.")},
        {ID_TOOL_STOP_ENCODE, wxTRANSLATE("Stop Encode"), "../res/button_stop_session.png",
         wxTRANSLATE("Stops the active encode session.")},
        {wxID_SEPARATOR, nullptr, nullptr, nullptr},
        {ID_TOOL_CLEAR_LOG, wxTRANSLATE("Clear Log"), "../res/button_clear_log.png", wxTRANSLATE("Clear the log.")},
    };
    for (const auto& tool : tools) {
        // Tested first, so that the null strings of a separator row never reach the translation or
        // the bitmap lookup.
        if (tool.id == wxID_SEPARATOR)
            toolBar->AddSeparator();
        else
            toolBar->AddTool(tool.id, wxGetTranslation(tool.label), GetBitmapResource(tool.image), wxNullBitmap,
                             wxITEM_NORMAL, wxGetTranslation(tool.tip), wxEmptyString);
    }
    // Tools added to the bar take effect only once it is realized, so this comes after the loop.
    toolBar->Realize();
    SetToolBar(toolBar);

    // The panel and everything on it.
    auto* panel = new wxPanel(this, ID_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);

    auto* importerSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(importerSizer, 0, wxALL, 5);
    auto* importerLabel =
        new wxStaticText(panel, wxID_STATIC, _("Importer:"), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    importerSizer->Add(importerLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Starts without entries; they are appended near the end of this function, just before the
    // controller receives the control.
    auto* importerChoice = new wxChoice(panel, ID_CHOICE_IMPORTER, wxDefaultPosition, wxDefaultSize, wxArrayString(), 0,
                                        wxDefaultValidator, "choice");
    if (ShowToolTips())
        importerChoice->SetToolTip(_("Select the external framework to use for importing movies."));
    importerSizer->Add(importerChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    setAccessibleName(importerChoice, importerLabel->GetLabel());

    auto* previewOuter = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(previewOuter, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // The static box, not the panel, is the parent of the controls inside it, and the sizer made
    // from it only arranges them.
    auto* previewBox = new wxStaticBox(panel, wxID_ANY, _("Preview"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    auto* previewSizer = new wxStaticBoxSizer(previewBox, wxHORIZONTAL);
    previewOuter->Add(previewSizer, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Set by the loop below through the addresses held in the table, and needed afterwards to hand
    // the views over and to read the check boxes.
    FrameView* originalView = nullptr;
    FrameView* kilnView = nullptr;
    wxCheckBox* originalCheck = nullptr;
    wxCheckBox* kilnCheck = nullptr;
    const struct {
        int viewId;
        int checkId;
        const char* name; // of the pane, to a screen reader
        const char* label;
        const char* tip;
        // Address of the local variable that receives this row's view. Each row needs its own, or
        // one pane would overwrite the other and leave a null pointer for the controller.
        FrameView** view;
        wxCheckBox** check;
    } previews[] = {
        {ID_FRAMEVIEW_ORIGINAL, ID_CHECK_SHOW_ORIGINAL, wxTRANSLATE("Original Frame"),
         wxTRANSLATE("Show Original Frame"), wxTRANSLATE("Show the original frame from the input movie."),
         &originalView, &originalCheck},
        {ID_FRAMEVIEW_KILN, ID_CHECK_SHOW_KILN, wxTRANSLATE("Kiln Frame"), wxTRANSLATE("Show Kiln Frame"),
         wxTRANSLATE("Show the current compressed Kiln frame from the output movie."), &kilnView, &kilnCheck},
    };
    for (const auto& preview : previews) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        previewSizer->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // 400 by 225 is 16:9, so a 1920x1080 picture fills the pane. In a client area of that full
        // size, a 640x480 picture is drawn 300x225 with a black bar of 50 pixels on either side.
        // The sunken border may take a little off the client area.
        auto* view = new FrameView(previewBox, preview.viewId, wxSize(400, 225), "FrameView");
        column->Add(view, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        setAccessibleName(view, wxGetTranslation(preview.name));
        setAccessibleImage(view);
        auto* check = new wxCheckBox(previewBox, preview.checkId, wxGetTranslation(preview.label), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "check");
        // Setting the value from code sends no check box event, so OnShowOriginalClick and
        // OnShowKilnClick don't run for it. That is why the end of this function passes both
        // states to the controller itself.
        check->SetValue(true);
        if (ShowToolTips())
            check->SetToolTip(wxGetTranslation(preview.tip));
        column->Add(check, 0, wxALL, 5);
        *preview.view = view;
        *preview.check = check;
    }

    auto* notebookOuter = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(notebookOuter, 0, wxEXPAND | wxALL, 5);
    auto* notebookSizer = new wxBoxSizer(wxHORIZONTAL);
    notebookOuter->Add(notebookSizer, 0, wxEXPAND | wxALL, 5);
    // Only the height is fixed. The width comes from the sizers, which stretch the notebook across
    // the panel.
    auto* notebook = new wxNotebook(panel, ID_NOTEBOOK, wxDefaultPosition, wxSize(-1, 200), 0, "notebook");
    auto* batchView = new BatchView(notebook);
    // The batch must be page 0 and the log page 1: the accessible names below are read back by
    // these indexes.
    notebook->AddPage(batchView, _("Batch"), false);
    // Kept in a member, unlike the other controls, because the destructor compares it with the
    // controller's log view to tell whether the controls are still this window's.
    m_logView = new LogView(notebook, "LogView");
    notebook->AddPage(m_logView, _("Log"), false);
    // Named as their pages.
    setAccessibleName(batchView, notebook->GetPageText(0));
    // The name goes to the text control inside the log view, the same control that gets its own
    // drop target below.
    setAccessibleName(m_logView->GetTextCtrl(), notebook->GetPageText(1));
    notebookSizer->Add(notebook, 1, wxALIGN_CENTER_VERTICAL | wxALL, 0);

    auto* sessionOuter = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(sessionOuter, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* sessionBox = new wxStaticBox(panel, wxID_ANY, _("Session"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    auto* sessionSizer = new wxStaticBoxSizer(sessionBox, wxHORIZONTAL);
    sessionOuter->Add(sessionSizer, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Filled through the table's addresses, in the same way as the previews.
    wxStaticText* totalText = nullptr;
    wxGauge* totalGauge = nullptr;
    wxStaticText* currentText = nullptr;
    wxGauge* currentGauge = nullptr;
    const struct {
        int textId;
        int gaugeId;
        const char* name; // of the bar, to a screen reader; the text above it is its description
        wxStaticText** text;
        wxGauge** gauge;
    } progress[] = {{ID_STATIC_TOTAL, ID_GAUGE_TOTAL, wxTRANSLATE("Session progress"), &totalText, &totalGauge},
                    {ID_STATIC_CURRENT, ID_GAUGE_CURRENT, wxTRANSLATE("Movie progress"), &currentText,
                     &currentGauge}};
    for (const auto& bar : progress) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        sessionSizer->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // A fixed width: the texts change during a session and must not
        // move the layout (a long movie name is cut off with an ellipsis).
        auto* text = new wxStaticText(sessionBox, bar.textId, wxEmptyString, wxDefaultPosition, wxSize(400, -1),
                                      wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "staticText");
        column->Add(text, 0, wxALL, 5);
        // The range is 100, so a value of 0 is an empty bar and 100 a full one.
        auto* gauge = new wxGauge(sessionBox, bar.gaugeId, 100, wxDefaultPosition, wxSize(400, -1), wxGA_HORIZONTAL,
                                  wxDefaultValidator, "gauge");
        gauge->SetValue(0);
        setAccessibleName(gauge, wxGetTranslation(bar.name));
        column->Add(gauge, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        *bar.text = text;
        *bar.gauge = gauge;
    }

    // The size the layout needs replaces the size asked for; the frame
    // keeps it (no resizing).
    panelSizer->Fit(panel);
    // Fit has shrunk the panel to what its sizer needs, and the client area takes that size.
    // GetSize is read only afterwards, because it adds the caption, borders and bars around the
    // client area. Passing it as both minimum and maximum locks the window.
    SetClientSize(panel->GetSize());
    SetSizeHints(GetSize(), GetSize());

    // The hand-over waits until every control exists. Nine go here and the tenth, the importer
    // choice, follows once it has its entries and a selection.
    Controller& controller = Controller::instance();
    controller.setBatchView(batchView);
    controller.setFrameView1(originalView);
    controller.setFrameView2(kilnView);
    controller.setLogView(m_logView);
    controller.setNotebook(notebook);
    controller.setProgressBarTotal(totalGauge);
    controller.setProgressStaticTotal(totalText);
    controller.setProgressBarCurrent(currentGauge);
    controller.setProgressStaticCurrent(currentText);

    SetIcons(applicationIcons());

    // DirectShow is at index 0 whether or not QuickTime is available, so selecting 0 is valid in
    // both cases. QuickTime, when present, is at index 1.
    importerChoice->Append(_("DirectShow"));
    if (isQuickTimeAvailable())
        importerChoice->Append(_("QuickTime"));
    importerChoice->SetSelection(0);
    controller.setImporterChoice(importerChoice);

    // The previews show what the check boxes say (a new window starts with
    // both ticked).
    controller.onShowOriginalFrame(originalCheck->GetValue());
    controller.onShowCompressedFrame(kilnCheck->GetValue());

    // Movies and folders dropped anywhere on the window, the log included.
    SetDropTarget(new DropTarget(this));
    // A drop goes to the window under the pointer, so the text control needs a target of its own.
    // It has to be a separate object, because each window owns and deletes the target it is given.
    m_logView->GetTextCtrl()->SetDropTarget(new DropTarget(this));
}

// Only the toolbar's naming pattern is accepted. "../res/button_add_movie.png" loses its first 7
// characters and is looked up as "button_add_movie.png"; "../res/logo.png" has no "button_" after
// the prefix and gives the null bitmap.
wxBitmap frame::GetBitmapResource(const wxString& name)
{
    const wxString prefix = "../res/";
    if (!name.StartsWith(prefix) || !name.EndsWith(".png") || !name.Mid(prefix.length()).StartsWith("button_"))
        return wxNullBitmap;
    return resourceBitmap(name.Mid(prefix.length()));
}

// The name must match exactly, and the answer is the 32-pixel icon from the application's set. Any
// other name gives wxNullIcon, so a caller should test IsOk().
wxIcon frame::GetIconResource(const wxString& name)
{
    if (name == "WXICON_AAA")
        return applicationIcons().GetIcon(32);
    return wxNullIcon;
}

// --- commands -----------------------------------------------------------------
// Each goes to the controller; the event travels on unhandled.

void frame::OnFileOpenClick(wxCommandEvent& event)
{
    Controller::instance().onFileOpen();
    event.Skip();
}

void frame::OnFileSaveClick(wxCommandEvent& event)
{
    Controller::instance().onFileSave();
    event.Skip();
}

void frame::OnFileSaveAsClick(wxCommandEvent& event)
{
    Controller::instance().onFileSaveAs();
    event.Skip();
}

void frame::OnAddDirClick(wxCommandEvent& event)
{
    Controller::instance().onAddDirectory();
    event.Skip();
}

void frame::OnAddMoviesClick(wxCommandEvent& event)
{
    Controller::instance().onAddMovies();
    event.Skip();
}

// Close(false) sends a close event that may be vetoed, so OnCloseWindow can also ask about unsaved
// changes, and the window stays open if the user declines.
void frame::OnExitClick(wxCommandEvent& event)
{
    // Through the close handler: a running session is asked about first.
    Close(false);
    event.Skip();
}

void frame::OnClearBatchClick(wxCommandEvent& event)
{
    Controller::instance().onClearBatch();
    event.Skip();
}

void frame::OnClearLogClick(wxCommandEvent& event)
{
    Controller::instance().onClearLog();
    event.Skip();
}

void frame::OnPreferencesClick(wxCommandEvent& event)
{
    Controller::instance().onPreferences();
    event.Skip();
}

void frame::OnConfigMovieClick(wxCommandEvent& event)
{
    Controller::instance().onConfigMovie();
    event.Skip();
}

void frame::OnRemoveMoviesClick(wxCommandEvent& event)
{
    Controller::instance().onRemoveMovies();
    event.Skip();
}

void frame::OnStartEncodeClick(wxCommandEvent& event)
{
    Controller::instance().onStartSession();
    event.Skip();
}

void frame::OnStopEncodeClick(wxCommandEvent& event)
{
    Controller::instance().onStopSession();
    event.Skip();
}

void frame::OnViewManualClick(wxCommandEvent& event)
{
    Controller::instance().onViewManual();
    event.Skip();
}

void frame::OnVisitWebsiteClick(wxCommandEvent& event)
{
    Controller::instance().onVisitWebsite();
    event.Skip();
}

void frame::OnAboutClick(wxCommandEvent& event)
{
    Controller::instance().onAbout();
    event.Skip();
}

// The choice is disabled while a session runs, through OnIdleOnlyUpdate, so the selection can't be
// changed by hand halfway through one.
void frame::OnImporterSelected(wxCommandEvent& event)
{
    // The selection is read when a session starts.
    event.Skip();
}

// IsChecked gives the state after the click. CreateControls makes the same controller call once at
// the start, so the view and its box agree from the beginning.
void frame::OnShowOriginalClick(wxCommandEvent& event)
{
    Controller::instance().onShowOriginalFrame(event.IsChecked());
    event.Skip();
}

void frame::OnShowKilnClick(wxCommandEvent& event)
{
    Controller::instance().onShowCompressedFrame(event.IsChecked());
    event.Skip();
}

// --- enable rules -------------------------------------------------------------

void frame::OnIdleOnlyUpdate(wxUpdateUIEvent& event)
{
    // Shared by Open, Save As, the two Add commands, the importer choice and the batch view, so
    // the inputs of a running session can't be edited from this window.
    event.Enable(!Controller::instance().isSessionRunning());
}

void frame::OnFileSaveUpdate(wxUpdateUIEvent& event)
{
    event.Enable(Controller::instance().canEnableFileSave());
}

void frame::OnClearBatchUpdate(wxUpdateUIEvent& event)
{
    event.Enable(Controller::instance().canEnableClearBatch());
}

void frame::OnClearLogUpdate(wxUpdateUIEvent& event)
{
    // Clearing the log is allowed at any time, during a session as well.
    event.Enable(true);
}

void frame::OnConfigMovieUpdate(wxUpdateUIEvent& event)
{
    event.Enable(Controller::instance().canEnableConfigMovie());
}

void frame::OnRemoveMoviesUpdate(wxUpdateUIEvent& event)
{
    event.Enable(Controller::instance().canEnableRemoveMovies());
}

void frame::OnStartEncodeUpdate(wxUpdateUIEvent& event)
{
    event.Enable(Controller::instance().canEnableStartSession());
}

void frame::OnStopEncodeUpdate(wxUpdateUIEvent& event)
{
    // The exact opposite of the idle-only rule: Stop is enabled just while those commands are
    // disabled.
    event.Enable(Controller::instance().isSessionRunning());
}

// --- closing ------------------------------------------------------------------

void frame::OnCloseWindow(wxCloseEvent& event)
{
    // There are two ways out of this handler. Skip passes the event to the toolkit's default
    // handler, which destroys the window; Veto without Skip keeps it open. Every path must end in
    // one of them, or the window would stay open without the caller of Close being told.
    Controller& controller = Controller::instance();
    if (!controller.isSessionRunning()) {
        // A batch with unsaved changes is asked about first, unless the
        // close can't be refused.
        if (event.CanVeto() && !controller.saveChangesFirst(Controller::Before::Closing)) {
            // Reached when saveChangesFirst returns false. CanVeto is tested before it, so a
            // forced close skips the question altogether.
            event.Veto();
            return;
        }
        event.Skip();
        return;
    }
    // A close that can't be refused (the session of the desktop ends)
    // stops the session without asking.
    if (!event.CanVeto()) {
        // Stopped before the event goes on, so the request to stop comes ahead of the window's
        // destruction. The destructor then releases the session before the controls go.
        controller.stopSession();
        event.Skip();
        return;
    }
    // The box is modal to this window but doesn't pause the session: the transcode thread keeps
    // working while the question is open.
    const int answer = wxMessageBox(_("A transcode session is in operation! Quit?"), _("Kiln Encoder"),
                                    wxYES_NO | wxICON_WARNING, this);
    // Only an explicit Yes goes on to stop the session; any other result leaves both the window
    // and the session as they were.
    if (answer != wxYES) {
        event.Veto();
        return;
    }
    controller.stopSession();
    event.Skip();
}
