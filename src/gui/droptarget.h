// Files and folders dropped on the main window join the batch the way the
// command line's do (Controller::openOrAdd): one batch list alone is opened,
// folders are added like Add Dir, files like Add Movie(s). Nothing is taken
// while an encode session runs.
#pragma once

#include <wx/dnd.h>

class wxWindow;

class DropTarget : public wxFileDropTarget {
public:
    // `window` is where the drop lands; the batch changes once the drop
    // has ended, from the window's event queue.
    explicit DropTarget(wxWindow* window);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult defaultResult) override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    wxWindow* m_window;
};
