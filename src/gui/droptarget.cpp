#include "gui/droptarget.h"

#include <wx/window.h>

#include "gui/controller.h"

DropTarget::DropTarget(wxWindow* window) : m_window(window) {}

wxDragResult DropTarget::OnDragOver(wxCoord WXUNUSED(x), wxCoord WXUNUSED(y), wxDragResult WXUNUSED(defaultResult))
{
    if (Controller::instance().isSessionRunning())
        return wxDragNone;
    // Always a copy: after a move the file manager would delete the movies.
    return wxDragCopy;
}

bool DropTarget::OnDropFiles(wxCoord WXUNUSED(x), wxCoord WXUNUSED(y), const wxArrayString& filenames)
{
    if (Controller::instance().isSessionRunning() || filenames.empty())
        return false;
    // Probing and the message box about refused files wait until the drag
    // and drop exchange is over.
    m_window->CallAfter([filenames] {
        // A session may have started in between.
        if (!Controller::instance().isSessionRunning())
            Controller::instance().openOrAdd(filenames);
    });
    return true;
}
