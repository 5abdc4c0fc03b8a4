// Two movies of a batch that write one file. Each movie is written beside its
// input with the extension "kvc", so clip.mp4 and clip.mkv of one folder write
// the same file, and only the later movie's is kept. The window and kilnenc
// warn before their session starts; kilnenc's movies side by side never write
// one file at once.
#pragma once

#include <vector>

#include <wx/string.h>

#include "core/movierecords.h"

// What tells output files apart: two outputs with equal identities are one
// file. Today the absolute path with "." and ".." taken out, as written.
using OutputIdentity = wxString;
OutputIdentity outputIdentity(const wxString& outputPath);

// A warning line for each job whose output an earlier job of `jobs` writes
// too, naming the first job that writes it; in batch order. Jobs without
// both records are passed over.
std::vector<wxString> sharedOutputWarnings(const std::vector<batchJob*>& jobs);
