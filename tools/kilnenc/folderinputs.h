// The files of a folder given to kilnenc as an input, less the encoder's own
// outputs: Kiln movie files (.kvc) and the hidden partial files of encodes in
// progress (".clip.kvc.part-Ab3xY9"). They are never importable movies, and
// other workers of the same batch write them into the folder while this one
// reads it, so counting them would make the warnings and the exit status
// depend on timing.
#pragma once

#include <vector>

#include <wx/string.h>

// `files` (full paths) without the encoder's outputs, in their order.
std::vector<wxString> withoutKilnOutputs(const std::vector<wxString>& files);
