/*
 * Sets and reads what a screen reader is told about a control. Setters and getters alike go
 * through accessibleOf, which finds the widget and its ATK object; without a widget the setters do
 * nothing and the getters return an empty string. closeOnEscape stands apart and works on key
 * events alone.
 */
#include "gui/accessible.h"

#include <gtk/gtk.h>

#include <wx/dialog.h>
#include <wx/window.h>

namespace {

// The GTK widget a screen reader lands on: the tree of a data view and the
// text view of a multi-line text control sit inside scrolled windows, the
// window's own widget. Found through GTK, which knows each widget's type.
GtkWidget* focusWidget(wxWindow* control)
{
    GtkWidget* widget = control != nullptr ? control->GetHandle() : nullptr;
    if (widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
        GtkWidget* inside = gtk_bin_get_child(GTK_BIN(widget));
        if (inside != nullptr)
            return inside;
    }
    return widget;
}

AtkObject* accessibleOf(wxWindow* control)
{
    GtkWidget* widget = focusWidget(control);
    // The object stays the widget's own: callers must not unref it.
    return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

} // namespace

void setAccessibleName(wxWindow* control, const wxString& label)
{
    AtkObject* object = accessibleOf(control);
    if (object == nullptr)
        return;
    // Blanks go before the colon is looked for, and again after it: "&Width : " becomes "Width :",
    // then "Width ", then "Width". Only one colon is dropped.
    wxString name = wxStripMenuCodes(label, wxStrip_Mnemonics).Strip(wxString::both);
    if (name.EndsWith(":"))
        name.RemoveLast();
    atk_object_set_name(object, name.Strip(wxString::trailing).utf8_str());
}

void setAccessibleDescription(wxWindow* control, const wxString& description)
{
    if (AtkObject* object = accessibleOf(control))
        atk_object_set_description(object, description.utf8_str());
}

void setAccessibleImage(wxWindow* control)
{
    if (AtkObject* object = accessibleOf(control))
        atk_object_set_role(object, ATK_ROLE_IMAGE);
}

wxString accessibleName(wxWindow* control)
{
    AtkObject* object = accessibleOf(control);
    const char* name = object != nullptr ? atk_object_get_name(object) : nullptr;
    return name != nullptr ? wxString::FromUTF8(name) : wxString();
}

wxString accessibleDescription(wxWindow* control)
{
    AtkObject* object = accessibleOf(control);
    const char* text = object != nullptr ? atk_object_get_description(object) : nullptr;
    return text != nullptr ? wxString::FromUTF8(text) : wxString();
}

void closeOnEscape(wxDialog* dialog)
{
    // The hook sees a key before the focused control does. Escape with a modifier, like other
    // keys, is skipped so that it still reaches that control.
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
            dialog->Close();
            return;
        }
        event.Skip();
    });
}
