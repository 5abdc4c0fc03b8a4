// The box at the end of an encode session. The toolkit's own message box
// draws no icon on GTK 3, so a session with failures would look exactly like
// one without: this box draws the warning or information icon itself (from
// the art provider), beside the text, above an OK button. It is a message
// box like any other to whoever looks at its message, caption and style.
#pragma once

#include <wx/msgdlg.h>

class SummaryBox : public wxMessageDialogBase {
public:
    // `style`: wxICON_WARNING or wxICON_INFORMATION (with wxOK).
    SummaryBox(wxWindow* parent, const wxString& message, const wxString& caption, long style);
};
