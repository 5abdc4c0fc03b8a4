// Batch list files: a batch saved as JSON text, holding for every job both
// the probed movie properties and the output options, so that a loaded batch
// needs no new probe.
//
// Result codes of load and save:
//   0  success (the path is remembered)
//  -1  the file cannot be opened (load) or created (save)
//  -2  reading or writing the file failed (load: also bytes that are not UTF-8)
//  -3  load: the text is not valid JSON
//  -4  load: the top-level "jobs" array is missing
#pragma once

#include <vector>

#include <json/value.h>
#include <wx/string.h>

#include "core/movierecords.h"

class BatchList {
public:
    BatchList() = default;
    virtual ~BatchList() = default;

    // Appends the jobs of the file at `path` to `jobs`; the caller owns them.
    // On a nonzero result `jobs` is left as it was.
    int load(const wxString& path, std::vector<batchJob*>& jobs);

    // Writes the jobs, in list order, to the file at `path`.
    int save(const wxString& path, const std::vector<batchJob*>& jobs);

    // Path of the last file loaded or saved successfully; empty before.
    wxString getPath() const { return m_path; }

    // Writes one job into an empty JSON object.
    static void toJson(const batchJob* job, Json::Value& object);

    // Fills the records of a newly made job from one JSON job object. A
    // member that is missing, or whose type does not convert to the field's,
    // reads as absent: 0, 0.0, false, an empty string or no tracks.
    static void fromJson(const Json::Value& object, batchJob* job);

private:
    wxString m_path;
};
