/*
 * Finds pictures in a table of bytes linked into the program and decodes them on request. The
 * calls build on one another: applicationIcons asks resourceBitmap, which asks resourceImage,
 * which asks resourceData. A missing name travels up as an invalid object rather than an error.
 */
#include "gui/resources.h"

#include <cstring>

#include <wx/icon.h>
#include <wx/log.h>
#include <wx/mstream.h>

// Generated from res/ at build time (resourcedata.cpp).
struct KilnResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
extern const KilnResource kilnResources[];
extern const std::size_t kilnResourceCount;

// A linear search with an exact, case-sensitive match. The pointer handed out refers to the table
// itself, so the caller must not free it; on false both outputs keep their values.
bool resourceData(const wxString& name, const unsigned char** data, std::size_t* size)
{
    const wxScopedCharBuffer utf8 = name.utf8_str();
    for (std::size_t i = 0; i < kilnResourceCount; ++i) {
        if (std::strcmp(kilnResources[i].name, utf8.data()) == 0) {
            *data = kilnResources[i].data;
            *size = kilnResources[i].size;
            return true;
        }
    }
    return false;
}

wxImage resourceImage(const wxString& name)
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!resourceData(name, &data, &size))
        return wxImage();
    wxMemoryInputStream stream(data, size);
    // Any name not ending in lower-case ".xpm" is decoded as PNG.
    const wxBitmapType type = name.EndsWith(".xpm") ? wxBITMAP_TYPE_XPM : wxBITMAP_TYPE_PNG;
    wxImage image;
    image.LoadFile(stream, type);
    return image;
}

wxBitmap resourceBitmap(const wxString& name)
{
    const wxImage image = resourceImage(name);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIconBundle applicationIcons()
{
    wxIconBundle icons;
    for (int size : {16, 32, 48, 64}) {
        const wxBitmap bitmap = resourceBitmap(wxString::Format("kiln-encoder-%d.png", size));
        // A size that is missing or cannot be decoded is left out, so the bundle may hold fewer
        // than four icons, or none.
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    return icons;
}
