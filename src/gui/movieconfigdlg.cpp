/*
 * Shows one movie's encode options on an audio and a video page and, on Apply, writes the controls
 * back into the same object. Create builds the controls with starting values, OnInitDialog then
 * loads the options, and OnButtonApplyClick reads everything back. The methods share no control
 * pointers: they find each control by its identifier, so identifier and control type must agree
 * between them. Choices hold translated text and the slider holds whole positions, so the helpers
 * at the top convert in both directions, and each pair has to stay the inverse of the other.
 */
#include "gui/movieconfigdlg.h"

#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/optionranges.h"
#include "gui/accessible.h"

wxIMPLEMENT_DYNAMIC_CLASS(MovieConfigDlg, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(MovieConfigDlg, wxDialog)
    EVT_INIT_DIALOG(MovieConfigDlg::OnInitDialog)
    EVT_UPDATE_UI(ID_CHOICE_VIDEO_RESCALE_ALGORITHM, MovieConfigDlg::OnChoiceVideoRescaleAlgorithmUpdate)
    EVT_UPDATE_UI(ID_SPINCTRL_VIDEO_RESCALE_WIDTH, MovieConfigDlg::OnSpinctrlVideoRescaleWidthUpdate)
    EVT_UPDATE_UI(ID_SPINCTRL_VIDEO_RESCALE_HEIGHT, MovieConfigDlg::OnSpinctrlVideoRescaleHeightUpdate)
    EVT_BUTTON(ID_BUTTON_APPLY, MovieConfigDlg::OnButtonApplyClick)
    EVT_SLIDER(ID_SLIDER_AUDIO_QUALITY, MovieConfigDlg::OnSliderAudioQualityUpdated)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // Selects the item with exactly this text, or the first item when there is
    // none.
    void selectOrFirst(wxChoice * choice, const wxString& text)
    {
        // The comparison is case-sensitive. A value the choice doesn't offer shows as the first
        // item, so a channel count outside the list is replaced by the first count when Apply is
        // pressed.
        const int index = choice->FindString(text, true);
        choice->SetSelection(index == wxNOT_FOUND ? 0 : index);
    }

    // An item of a choice of numbers, as the user's language writes it.
    wxString numberItem(int32_t value)
    {
        // TRANSLATORS: an item of the Channels and Sample Rate choices of
        // Movie Config: a whole number (22050, 44100, ...).
        return wxString::Format(wxGETTEXT_IN_CONTEXT("number item", "%d"), value);
    }

    // The items of a choice of numbers, in their order.
    wxArrayString numberItems(const std::vector<int32_t>& values)
    {
        // Item i stands for values[i]. selectedNumber depends on this, so the items must not be
        // sorted or filtered here.
        wxArrayString items;
        for (int32_t value : values)
            items.Add(numberItem(value));
        return items;
    }

    // A spin control over the range, starting at its lowest value.
    wxSpinCtrl* spinCtrl(wxWindow * parent, wxWindowID id, const WholeRange& range)
    {
        // The starting value is passed both as text and as the initial number, so that the two
        // agree.
        return new wxSpinCtrl(parent, id, wxString::Format("%d", range.lowest), wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, range.lowest, range.highest, range.lowest);
    }

    // The audio quality slider's position of a quality, not yet clamped nor
    // made whole, and the quality of a position. -0.1 is position 0.
    float sliderPosition(float audioQuality)
    {
        // Counts steps up from the lowest value. With a lowest value of -0.1 and ten steps per
        // unit, quality 0.5 gives (0.5 + 0.1) * 10 = 6.
        const SteppedRange& range = optionRanges().audioQuality;
        return (audioQuality - static_cast<float>(range.lowest)) * static_cast<float>(range.stepsPerUnit);
    }

    float audioQualityAt(int position)
    {
        // The inverse of sliderPosition: position 6 gives 6 / 10 - 0.1 = 0.5. A change to one
        // formula needs the same change in the other, or opening the dialog and pressing Apply
        // would alter the quality.
        const SteppedRange& range = optionRanges().audioQuality;
        return static_cast<float>(position) / static_cast<float>(range.stepsPerUnit) + static_cast<float>(range.lowest);
    }

    // The value of the selected item of a choice of `values` (made with
    // numberItems), the first one when none is selected.
    int32_t selectedNumber(const wxChoice* choice, const std::vector<int32_t>& values)
    {
        // With nothing selected the index is -1, which the range test sends to the first value.
        // `values` must be the list the items were made from, and must not be empty, because
        // front() needs an element.
        const int index = choice->GetSelection();
        return index >= 0 && index < static_cast<int>(values.size()) ? values[index] : values.front();
    }

    // Of the English `names`, the one whose translation the choice shows (the
    // choice's items are in the user's language); else the shown text.
    wxString selectedName(const wxChoice* choice, const std::vector<wxString>& names)
    {
        // The text is turned back into its English name by translating each candidate and
        // comparing. Should two names share one translation, the earlier one in the list wins.
        const wxString shown = choice->GetStringSelection();
        for (const wxString& name : names)
            if (wxGetTranslation(name) == shown)
                return name;
        // Reached when no candidate's translation matches the shown text.
        return shown;
    }

    // One labelled row of a page: the label and its control, centred
    // vertically; the label is the control's name to a screen reader.
    wxSizer* addRow(wxSizer * page, wxWindow * parent, const wxString& label, wxWindow* control, int proportion = 0)
    {
        // The page's sizer owns the row once it is added. The row is returned so that the caller
        // can append to it, as the quality row does with its value text. A proportion of 1 lets
        // the control take the row's spare width; 0 keeps its own width.
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        page->Add(row, 0, wxGROW | wxALL, 2);
        row->Add(new wxStaticText(parent, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        row->Add(control, proportion, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        setAccessibleName(control, label);
        return row;
    }

} // namespace

// Leaves the dialog without a window and without options; Create has to be called separately to
// make the window.
MovieConfigDlg::MovieConfigDlg() = default;

// The options are stored before the window is made, so they are in place when OnInitDialog runs.
// The object is shared with the caller, not copied, so Apply changes what the caller holds.
MovieConfigDlg::MovieConfigDlg(std::shared_ptr<encodeOptions> options, wxWindow* parent, const wxString& caption,
                               const wxPoint& pos, const wxSize& size)
    : m_options(std::move(options))
{
    Create(parent, ID_MOVIECONFIGDLG, caption, pos, size);
}

bool MovieConfigDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                            const wxSize& size, long style)
{
    // Stops command events from travelling on to the parent window. The handlers here call Skip,
    // and identifiers in this number range are used by other windows too (10011 is also the log
    // view's), so a parent's handler could otherwise react to this dialog's controls.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    CreateControls();
    // Fits the dialog to its contents and makes that its smallest size, so it has to follow
    // CreateControls. Centring comes after it because it depends on the final size.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The dialog has no Cancel button for Escape to press, so the key is set up separately.
    closeOnEscape(this);
    return true;
}

void MovieConfigDlg::CreateControls()
{
    // The values set in this method only last until OnInitDialog loads the options. The sizers and
    // windows made here belong to the dialog and are deleted with it.
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);

    auto* notebook = new wxNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, wxBK_DEFAULT);

    // Audio page.
    auto* audioPanel =
        new wxPanel(notebook, ID_PANEL_AUDIO, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    auto* audioSizer = new wxBoxSizer(wxVERTICAL);
    audioPanel->SetSizer(audioSizer);

    wxArrayString audioMethods;
    audioMethods.Add(_("VBR"));
    auto* audioMethod =
        new wxChoice(audioPanel, ID_CHOICE_AUDIO_METHOD, wxDefaultPosition, wxDefaultSize, audioMethods);
    audioMethod->SetSelection(0);
    audioMethod->SetToolTip(_("The method to use to compress the audio track."));
    addRow(audioSizer, audioPanel, _("Method:"), audioMethod);

    // Apply reads the same lists by index, so what the user picks and what is written come from
    // one source.
    const OptionRanges& offered = optionRanges();
    wxArrayString channels = numberItems(offered.channels);
    auto* channelsChoice =
        new wxChoice(audioPanel, ID_CHOICE_AUDIO_CHANNELS, wxDefaultPosition, wxDefaultSize, channels);
    // Selected by text, not by index, so a change in the order of the list doesn't change the
    // preselection.
    channelsChoice->SetStringSelection(_("2"));
    channelsChoice->SetToolTip(_("How many channels to use in the audio track."));
    addRow(audioSizer, audioPanel, _("Channels:"), channelsChoice);

    wxArrayString sampleRates = numberItems(offered.sampleRates);
    auto* sampleRateChoice =
        new wxChoice(audioPanel, ID_CHOICE_AUDIO_SAMPLERATE, wxDefaultPosition, wxDefaultSize, sampleRates);
    sampleRateChoice->SetStringSelection(_("48000"));
    sampleRateChoice->SetToolTip(_("The sample rate of the audio track."));
    addRow(audioSizer, audioPanel, _("Sample Rate:"), sampleRateChoice);

    // Position 6 stands for quality 0.5 (6 / 10 - 0.1). The last position comes from the range, so
    // the slider ends where the offered qualities end.
    auto* quality = new wxSlider(audioPanel, ID_SLIDER_AUDIO_QUALITY, 6, 0, offered.audioQuality.lastPosition(),
                                 wxDefaultPosition, wxSize(160, -1), wxSL_HORIZONTAL);
    quality->SetToolTip(_("The audio quality to use for the audio track. Balanced by default."));
    wxSizer* qualityRow = addRow(audioSizer, audioPanel, _("Quality:"), quality, 1);
    // The quality the position stands for, beside the slider. Wide enough
    // for "-0.1" so that the row keeps its width.
    auto* qualityValue = new wxStaticText(audioPanel, ID_STATIC_AUDIO_QUALITY, "-0.1", wxDefaultPosition,
                                          wxDefaultSize, wxST_NO_AUTORESIZE | wxALIGN_RIGHT);
    // Measured while the label still reads "-0.1"; showQuality replaces that text below, so the
    // order matters.
    qualityValue->SetMinSize(qualityValue->GetBestSize());
    qualityRow->Add(qualityValue, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // showQuality looks up both the slider and the label, so it can be called only now that both
    // have been made.
    showQuality();

    notebook->AddPage(audioPanel, _("Audio"));

    // Video page.
    auto* videoPanel =
        new wxPanel(notebook, ID_PANEL_VIDEO, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
    auto* videoSizer = new wxBoxSizer(wxVERTICAL);
    videoPanel->SetSizer(videoSizer);

    wxArrayString videoMethods;
    videoMethods.Add(_("1"));
    auto* videoMethod =
        new wxChoice(videoPanel, ID_CHOICE_VIDEO_METHOD, wxDefaultPosition, wxDefaultSize, videoMethods);
    videoMethod->SetSelection(0);
    videoMethod->SetToolTip(_("The method to use to compress the video track."));
    addRow(videoSizer, videoPanel, _("Method:"), videoMethod);

    auto* bitrate = spinCtrl(videoPanel, ID_SPINCTRL_VIDEO_BITRATE, offered.bitrate);
    bitrate->SetToolTip(_("The bitrate of the video track in kbps."));
    addRow(videoSizer, videoPanel, _("Max bitrate (kbps):"), bitrate);

    wxArrayString qualities;
    qualities.Add(_("Balanced"));
    auto* videoQuality = new wxChoice(videoPanel, ID_CHOICE_VIDEO_QUALITY, wxDefaultPosition, wxDefaultSize, qualities);
    videoQuality->SetSelection(0);
    videoQuality->SetToolTip(_("The quality of the video track. 'Fast' encodes faster but has worse quality. "
                               "'Best' encodes slower but has the best quality. 'Balanced' is a trade-off "
                               "between the two."));
    addRow(videoSizer, videoPanel, _("Quality:"), videoQuality);

    // The controls of this group have the box as their parent, not the panel. FindWindow searches
    // all descendants, so the other methods still find them from the dialog.
    auto* rescaleBox = new wxStaticBox(videoPanel, wxID_ANY, _("Re-scale"));
    auto* rescaleSizer = new wxStaticBoxSizer(rescaleBox, wxVERTICAL);
    videoSizer->Add(rescaleSizer, 0, wxGROW | wxALL, 2);

    auto* rescaleRow = new wxBoxSizer(wxHORIZONTAL);
    rescaleSizer->Add(rescaleRow, 0, wxGROW | wxALL, 2);
    auto* rescale =
        new wxCheckBox(rescaleBox, ID_CHECKBOX_VIDEO_RESCALE, _("Rescale"), wxDefaultPosition, wxDefaultSize, 0);
    // While this is unchecked, the update handlers keep the algorithm, width and height disabled.
    rescale->SetValue(false);
    rescale->SetToolTip(_("Whether to rescale the incoming frames to a specified size for the video track."));
    rescaleRow->Add(rescale, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Loading and saving match these items by their translated text against the names from
    // rescaleAlgToName, so each text has to equal such a name. The order carries no code; it only
    // decides which item, the first, stands in for an unknown algorithm.
    wxArrayString algorithms;
    algorithms.Add(_("Fast Bilinear"));
    algorithms.Add(_("Bilinear"));
    algorithms.Add(_("Bicubic"));
    algorithms.Add(_("X"));
    algorithms.Add(_("Point"));
    algorithms.Add(_("Area"));
    algorithms.Add(_("Bicublin"));
    algorithms.Add(_("Gauss"));
    algorithms.Add(_("Sinc"));
    algorithms.Add(_("Lanczos"));
    algorithms.Add(_("Spline"));
    auto* algorithm =
        new wxChoice(rescaleBox, ID_CHOICE_VIDEO_RESCALE_ALGORITHM, wxDefaultPosition, wxDefaultSize, algorithms);
    algorithm->SetStringSelection(_("Fast Bilinear"));
    algorithm->SetToolTip(_("The rescale algorithm to use when rescaling incoming frames."));
    addRow(rescaleSizer, rescaleBox, _("Algorithm:"), algorithm);

    auto* width = spinCtrl(rescaleBox, ID_SPINCTRL_VIDEO_RESCALE_WIDTH, offered.rescaleSide);
    width->SetToolTip(_("The width to rescale the incoming frames to."));
    addRow(rescaleSizer, rescaleBox, _("Width:"), width);

    auto* height = spinCtrl(rescaleBox, ID_SPINCTRL_VIDEO_RESCALE_HEIGHT, offered.rescaleSide);
    height->SetToolTip(_("The height to scale the incoming frames to."));
    addRow(rescaleSizer, rescaleBox, _("Height:"), height);

    notebook->AddPage(videoPanel, _("Video"));

    dialogSizer->Add(notebook, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    dialogSizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 2);
    auto* apply = new wxButton(this, ID_BUTTON_APPLY, _("Apply"), wxDefaultPosition, wxDefaultSize, 0);
    // Makes Enter press Apply.
    apply->SetDefault();
    buttons->Add(apply, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void MovieConfigDlg::OnInitDialog(wxInitDialogEvent& event)
{
    // Lets the toolkit's own initialisation run after this handler, even when the check below
    // returns early.
    event.Skip();
    wxCHECK_RET(m_options, "m_options");
    const encodeOptions& options = *m_options;

    // numberItem also made the choice's items, so value and item are formatted alike and can be
    // compared as text.
    selectOrFirst(wxStaticCast(FindWindow(ID_CHOICE_AUDIO_CHANNELS), wxChoice), numberItem(options.channels));
    selectOrFirst(wxStaticCast(FindWindow(ID_CHOICE_AUDIO_SAMPLERATE), wxChoice), numberItem(options.sampleRate));

    // Quality -0.1 .. 1.0 in tenths onto the slider's 0 .. 11, in 32-bit
    // floating point so that every position Apply writes comes back as
    // itself. A value the slider can't show (a batch list file may hold
    // any number) is clamped before it becomes an integer.
    auto* slider = wxStaticCast(FindWindow(ID_SLIDER_AUDIO_QUALITY), wxSlider);
    float position = sliderPosition(options.audioQuality);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands on the
    // lowest position. At the other end, quality 5.0 would give position 51 and is cut to the
    // slider's maximum.
    if (!(position >= float(slider->GetMin())))
        position = float(slider->GetMin());
    else if (position > float(slider->GetMax()))
        position = float(slider->GetMax());
    // The cast drops the fraction: quality 0.58 gives 6.8 and so position 6, and Apply then writes
    // 0.5.
    slider->SetValue(static_cast<int>(position));
    // Setting the slider from code sends no slider event, so the text beside it has to be
    // refreshed here.
    showQuality();

    wxStaticCast(FindWindow(ID_SPINCTRL_VIDEO_BITRATE), wxSpinCtrl)->SetValue(options.bitrate);
    selectOrFirst(wxStaticCast(FindWindow(ID_CHOICE_VIDEO_QUALITY), wxChoice),
                  wxGetTranslation(qualityToName(options.quality)));
    wxStaticCast(FindWindow(ID_CHECKBOX_VIDEO_RESCALE), wxCheckBox)->SetValue(options.rescale);
    selectOrFirst(wxStaticCast(FindWindow(ID_CHOICE_VIDEO_RESCALE_ALGORITHM), wxChoice),
                  wxGetTranslation(rescaleAlgToName(options.rescaleAlg)));
    wxStaticCast(FindWindow(ID_SPINCTRL_VIDEO_RESCALE_WIDTH), wxSpinCtrl)->SetValue(options.rescaleWidth);
    wxStaticCast(FindWindow(ID_SPINCTRL_VIDEO_RESCALE_HEIGHT), wxSpinCtrl)->SetValue(options.rescaleHeight);

    auto* apply = wxStaticCast(FindWindow(ID_BUTTON_APPLY), wxButton);
    // With the focus on Apply, the keyboard can confirm the dialog at once.
    apply->SetFocus();
    apply->SetDefault();
}

void MovieConfigDlg::showQuality()
{
    // A call made before both controls exist has no effect.
    auto* slider = wxDynamicCast(FindWindow(ID_SLIDER_AUDIO_QUALITY), wxSlider);
    auto* value = wxDynamicCast(FindWindow(ID_STATIC_AUDIO_QUALITY), wxStaticText);
    if (slider == nullptr || value == nullptr)
        return;
    // Written as the batch list and kilnenc write it.
    const wxString quality = wxString::FromDouble(audioQualityAt(slider->GetValue()), 1);
    // One decimal is enough to tell neighbouring positions apart, as they lie a tenth apart.
    value->SetLabel(quality);
    setAccessibleDescription(slider, quality);
}

void MovieConfigDlg::OnSliderAudioQualityUpdated(wxCommandEvent& event)
{
    showQuality();
    event.Skip();
}

void MovieConfigDlg::enableWithRescale(wxUpdateUIEvent& event)
{
    // The toolkit sends update events repeatedly while it is idle, so the three controls follow
    // the check box without a click handler, also after OnInitDialog has set it from code.
    auto* checkBox = wxDynamicCast(FindWindow(ID_CHECKBOX_VIDEO_RESCALE), wxCheckBox);
    wxCHECK_RET(checkBox != nullptr, "checkBox != nullptr");
    event.Enable(checkBox->GetValue());
}

void MovieConfigDlg::OnChoiceVideoRescaleAlgorithmUpdate(wxUpdateUIEvent& event)
{
    enableWithRescale(event);
}

void MovieConfigDlg::OnSpinctrlVideoRescaleWidthUpdate(wxUpdateUIEvent& event)
{
    enableWithRescale(event);
}

void MovieConfigDlg::OnSpinctrlVideoRescaleHeightUpdate(wxUpdateUIEvent& event)
{
    enableWithRescale(event);
}

void MovieConfigDlg::OnButtonApplyClick(wxCommandEvent& event)
{
    // Without options (a programming error, reported when the dialog opened)
    // there is nothing to write; the dialog still closes.
    if (m_options) {
        // A reference to the shared object: the assignments below change it directly, with no step
        // that could undo them.
        encodeOptions& options = *m_options;
        const OptionRanges& offered = optionRanges();
        options.channels =
            selectedNumber(wxStaticCast(FindWindow(ID_CHOICE_AUDIO_CHANNELS), wxChoice), offered.channels);
        options.sampleRate =
            selectedNumber(wxStaticCast(FindWindow(ID_CHOICE_AUDIO_SAMPLERATE), wxChoice), offered.sampleRates);
        const int position = wxStaticCast(FindWindow(ID_SLIDER_AUDIO_QUALITY), wxSlider)->GetValue();
        options.audioQuality = audioQualityAt(position);
        options.bitrate = wxStaticCast(FindWindow(ID_SPINCTRL_VIDEO_BITRATE), wxSpinCtrl)->GetValue();
        // qualityFromName gets the English name, not the item's translation, so the result doesn't
        // depend on the user's language.
        options.quality = qualityFromName(
            selectedName(wxStaticCast(FindWindow(ID_CHOICE_VIDEO_QUALITY), wxChoice),
                         {qualityToName(QUALITY_FAST), qualityToName(QUALITY_BALANCED), qualityToName(QUALITY_BEST)}));
        options.rescale = wxStaticCast(FindWindow(ID_CHECKBOX_VIDEO_RESCALE), wxCheckBox)->GetValue();
        // The candidates are built from the core's own codes, so the list needs no upkeep here
        // when an algorithm is added there.
        std::vector<wxString> algorithms;
        for (int32_t code : rescaleAlgCodes())
            algorithms.push_back(rescaleAlgToName(code));
        options.rescaleAlg = rescaleAlgFromName(
            selectedName(wxStaticCast(FindWindow(ID_CHOICE_VIDEO_RESCALE_ALGORITHM), wxChoice), algorithms));
        // The size is stored even when rescaling is off, so it is still there when the user turns
        // rescaling on later.
        options.rescaleWidth = wxStaticCast(FindWindow(ID_SPINCTRL_VIDEO_RESCALE_WIDTH), wxSpinCtrl)->GetValue();
        options.rescaleHeight = wxStaticCast(FindWindow(ID_SPINCTRL_VIDEO_RESCALE_HEIGHT), wxSpinCtrl)->GetValue();
    }
    // Ends the modal loop and makes ShowModal return wxID_OK, by which a caller can tell Apply
    // from closing. The dialog object still exists afterwards, so the handler can finish normally.
    EndModal(wxID_OK);
    event.Skip();
}
