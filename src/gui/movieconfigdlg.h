// The movie configuration dialog: edits the output options of one movie of
// the batch (audio channels, sample rate and quality; video bit rate and
// quality; optional rescaling). The options are written back only when the
// user presses Apply; closing the dialog any other way (the close box,
// Escape) leaves them as they were.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "core/movierecords.h"

class wxInitDialogEvent;
class wxUpdateUIEvent;

class MovieConfigDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(MovieConfigDlg);
    wxDECLARE_EVENT_TABLE();

public:
    // Window identifiers of the dialog and its controls.
    enum {
        ID_MOVIECONFIGDLG = 10000,
        ID_PANEL_AUDIO = 10001,
        ID_PANEL_VIDEO = 10002,
        ID_BUTTON_APPLY = 10003,
        ID_NOTEBOOK = 10004,
        ID_CHOICE_AUDIO_METHOD = 10005,
        ID_CHOICE_VIDEO_METHOD = 10006,
        ID_SPINCTRL_VIDEO_RESCALE_WIDTH = 10007,
        ID_CHOICE_AUDIO_CHANNELS = 10009,
        ID_CHOICE_AUDIO_SAMPLERATE = 10010,
        ID_SLIDER_AUDIO_QUALITY = 10011,
        ID_CHECKBOX_VIDEO_RESCALE = 10012,
        ID_CHOICE_VIDEO_RESCALE_ALGORITHM = 10013,
        ID_SPINCTRL_VIDEO_RESCALE_HEIGHT = 10014,
        ID_CHOICE_VIDEO_QUALITY = 10016,
        ID_SPINCTRL_VIDEO_BITRATE = 10017,
        ID_STATIC_AUDIO_QUALITY = 10018,
    };

    static constexpr long SYMBOL_MOVIECONFIGDLG_STYLE = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;

    MovieConfigDlg();
    MovieConfigDlg(std::shared_ptr<encodeOptions> options, wxWindow* parent, const wxString& caption,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300));

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style = SYMBOL_MOVIECONFIGDLG_STYLE);

    // Makes every control, in a fixed order with fixed identifiers.
    void CreateControls();

    // The options being edited (kept alive while the dialog exists).
    const std::shared_ptr<encodeOptions>& options() const { return m_options; }

    void OnInitDialog(wxInitDialogEvent& event);
    void OnChoiceVideoRescaleAlgorithmUpdate(wxUpdateUIEvent& event);
    void OnSpinctrlVideoRescaleWidthUpdate(wxUpdateUIEvent& event);
    void OnSpinctrlVideoRescaleHeightUpdate(wxUpdateUIEvent& event);
    void OnButtonApplyClick(wxCommandEvent& event);
    void OnSliderAudioQualityUpdated(wxCommandEvent& event);

private:
    // The audio quality of the slider's position, beside it and to a
    // screen reader (as the slider's description).
    void showQuality();

    // Enables a rescale control exactly when the Rescale check box is checked.
    void enableWithRescale(wxUpdateUIEvent& event);

    std::shared_ptr<encodeOptions> m_options;
};
