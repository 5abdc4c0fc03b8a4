// What keyboard and screen-reader users need of the windows that the toolkit
// has no call for. Screen readers hear a control through GTK's accessibility
// object (ATK, passed on to AT-SPI by GTK's bridge); wxWindow::SetName does
// not reach it, so names and descriptions are set on that object here.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxSlider;
class wxWindow;

// The name a screen reader says for `control`: the text of its label
// (mnemonic marks and a trailing colon dropped).
void setAccessibleName(wxWindow* control, const wxString& label);
// What a screen reader says after the name (a progress bar's text).
void setAccessibleDescription(wxWindow* control, const wxString& description);
// `control` is a picture to a screen reader (the preview panes).
void setAccessibleImage(wxWindow* control);

// The name and description the screen reader gets for `control`, read back
// from its accessibility object.
wxString accessibleName(wxWindow* control);
wxString accessibleDescription(wxWindow* control);

// Escape closes `dialog` as its close box does: nothing is applied.
void closeOnEscape(wxDialog* dialog);
