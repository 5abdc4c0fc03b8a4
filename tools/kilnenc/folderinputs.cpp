/*
 * Drops finished and partial encoder outputs from a folder's listing, by file name alone.
 */
#include "folderinputs.h"

#include <wx/filename.h>

std::vector<wxString> withoutKilnOutputs(const std::vector<wxString>& files)
{
    std::vector<wxString> kept;
    for (const wxString& path : files) {
        const wxString name = wxFileName(path).GetFullName();
        // Case is ignored, so "CLIP.KVC" goes too.
        if (name.Lower().EndsWith(".kvc"))
            continue;
        if (name.StartsWith(".") && name.Lower().Contains(".kvc.part-"))
            continue;
        kept.push_back(path);
    }
    return kept;
}
