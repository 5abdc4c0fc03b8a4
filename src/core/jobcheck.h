// Checks a job of an encode session before its movie starts. Batch lists are
// files users edit and keep, so a loaded job may name something that is not a
// movie file (a FIFO or a device would keep the importer waiting for ever) or
// hold options the program never offers (no bit rate, eight channels, an
// unknown scaler). Such a job fails with one line saying what is wrong, before
// anything opens its input or creates its output.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include "core/movierecords.h"
#include "core/sharedoutput.h"

enum : int {
    JOBCHECK_ERR_INPUT = -11000,  // the input is a folder, FIFO, device or socket
    JOBCHECK_ERR_OPTION = -11001, // an output option outside what the program offers
    JOBCHECK_ERR_OUTPUT = -11002, // the output is a file the session reads (FilesRead)
};

// The log line for an input that exists but is not a regular file; empty for
// a regular file and for a path that names nothing (the importer reports that
// one when it fails to open it).
wxString inputProblem(const wxString& path);

// The log line for an input that cannot be read (gone since it was added, or
// not readable), with the system's reason; empty when it can be read. Asked
// after the importer failed to open a movie, whose own lines don't say why.
wxString unreadableInput(const wxString& path);

// The log line for the first option outside the ranges the program offers
// (optionRanges()), or naming a rescale algorithm it doesn't know; empty when
// every option is in range. The rescale algorithm and size count only when
// rescaling is on; any quality code is accepted (codes other than Fast and
// Best encode as Balanced).
wxString optionProblem(const encodeOptions& options);

// Returns 0 when the job may start; otherwise posts its line as an error and
// returns JOBCHECK_ERR_INPUT, JOBCHECK_ERR_OPTION or, when its output is one
// of `read` (may be null), JOBCHECK_ERR_OUTPUT.
int checkJob(const batchJob& job, wxEvtHandler* handler, const FilesRead* read = nullptr);
