#include "importers/moviecandidates.h"

#include <algorithm>
#include <memory>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/translation.h>

#include "core/outputfile.h"
#include "importers/movieprobe.h"

JobList::~JobList()
{
    for (batchJob* job : jobs)
        delete job;
}

bool JobList::containsPath(const wxString& path) const
{
    for (const batchJob* job : jobs)
        if (job->info->path == path)
            return true;
    return false;
}

namespace {

// The candidate steps; `refuse` is told each file left out and whether it was
// left out for being in the batch already.
template <typename Refuse>
void runCandidateSteps(const std::vector<wxString>& paths, MovieBatch& batch, Refuse refuse)
{
    for (const wxString& path : paths) {
        std::unique_ptr<batchJob> job(newBatchJob());
        if (probeMovie(job->info, path) != 0) {
            refuse(path, false);
            continue;
        }
        if (batch.containsPath(job->info->path)) {
            refuse(path, true);
            continue;
        }
        fillEncodeOptions(job.get());
        batch.addMovie(job.release());
    }
}

} // namespace

std::vector<wxString> addMovies(const std::vector<wxString>& paths, MovieBatch& batch)
{
    std::vector<wxString> refused;
    runCandidateSteps(paths, batch, [&](const wxString& path, bool) { refused.push_back(path); });
    return refused;
}

AddedMovies addMoviesApart(const std::vector<wxString>& paths, MovieBatch& batch)
{
    AddedMovies result;
    runCandidateSteps(paths, batch, [&](const wxString& path, bool inBatch) {
        (inBatch ? result.alreadyInBatch : result.refused).push_back(path);
    });
    return result;
}

std::vector<wxString> directoryFiles(const wxString& directory)
{
    std::vector<wxString> files;
    wxDir dir;
    if (!wxDir::Exists(directory) || !dir.Open(directory))
        return files;
    // No pattern: "*.*" would skip names without a dot here. Hidden files
    // count too, as they do where the pattern matches everything.
    wxString name;
    for (bool found = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); found; found = dir.GetNext(&name))
        files.push_back(wxFileName(directory, name).GetFullPath());
    // Directory order is arbitrary on this platform's file systems; list by
    // name, as the user sees the folder.
    std::sort(files.begin(), files.end(), [](const wxString& a, const wxString& b) {
        const int folded = a.CmpNoCase(b);
        return folded != 0 ? folded < 0 : a.Cmp(b) < 0;
    });
    return files;
}

std::vector<wxString> addDirectory(const wxString& directory, MovieBatch& batch)
{
    return addMovies(withoutKilnOutputs(directoryFiles(directory)), batch);
}

wxString invalidMovieLine(const wxString& path)
{
    return wxString::Format(_("'%s' doesn't seem to be an importable movie.\n"), path);
}

wxString alreadyInBatchLine(const wxString& path)
{
    return wxString::Format(_("'%s' is already in the batch: it is encoded once.\n"), path);
}
