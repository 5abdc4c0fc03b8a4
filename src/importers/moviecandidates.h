// Adding movies to a batch: every chosen file is probed, refused when it is
// not an importable movie or is already in the batch, and otherwise given
// the default options and appended. The main window and the command-line
// encoder both add movies through here.
#pragma once

#include <vector>

#include <wx/string.h>

#include "core/movierecords.h"

// What the candidate steps need of a batch.
class MovieBatch {
public:
    virtual ~MovieBatch() = default;
    // Whether a job of the batch has this input path.
    virtual bool containsPath(const wxString& path) const = 0;
    // Appends a job as the last one; the batch owns it from then on.
    virtual void addMovie(batchJob* job) = 0;
};

// A batch held as a list of jobs in the order they were added; owns them.
class JobList : public MovieBatch {
public:
    JobList() = default;
    ~JobList() override;
    JobList(const JobList&) = delete;
    JobList& operator=(const JobList&) = delete;

    bool containsPath(const wxString& path) const override;
    void addMovie(batchJob* job) override { jobs.push_back(job); }

    std::vector<batchJob*> jobs;
};

// Runs the candidate steps for each path in order. Returns the refused paths
// in the order they were refused.
std::vector<wxString> addMovies(const std::vector<wxString>& paths, MovieBatch& batch);

// The same, telling apart the files refused as no importable movie and the
// movies already in the batch (each in the order met).
struct AddedMovies {
    std::vector<wxString> refused;
    std::vector<wxString> alreadyInBatch;
};
AddedMovies addMoviesApart(const std::vector<wxString>& paths, MovieBatch& batch);

// The files of a directory, every one whatever its name (no sub-directories,
// no recursion), in name order. Empty when the directory can't be read.
std::vector<wxString> directoryFiles(const wxString& directory);

// Adds every file of a directory but the encoder's own outputs
// (withoutKilnOutputs); returns the refused paths.
std::vector<wxString> addDirectory(const wxString& directory, MovieBatch& batch);

// The log line for a refused file.
wxString invalidMovieLine(const wxString& path);

// The log line for a movie given again.
wxString alreadyInBatchLine(const wxString& path);
