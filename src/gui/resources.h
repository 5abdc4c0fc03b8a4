// The pictures compiled into the program from res/: the seven toolbar
// buttons (PNG), the About picture (XPM) and the application icon (PNG in
// four sizes). The image handlers for PNG and XPM must be registered
// (EncoderApp::OnInit does it) before the pictures are decoded.
#pragma once

#include <cstddef>

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/string.h>

// The bytes of the res/ file `name` (file name only, e.g.
// "button_add_movie.png"); false when there is no such picture.
bool resourceData(const wxString& name, const unsigned char** data, std::size_t* size);

// The picture decoded; an invalid image or bitmap when there is none.
wxImage resourceImage(const wxString& name);
wxBitmap resourceBitmap(const wxString& name);

// The application icon in all its sizes, for top-level windows.
wxIconBundle applicationIcons();
