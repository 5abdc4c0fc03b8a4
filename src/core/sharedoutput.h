// Two movies of a batch that write one file. Each movie is written beside its
// input with the extension "kvc", so clip.mp4 and clip.mkv of one folder write
// the same file, and only the later movie's is kept. The window and kilnenc
// warn before their session starts; kilnenc's movies side by side never write
// one file at once.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "core/movierecords.h"

// What tells output files apart: two outputs with equal identities are one
// file, whatever names lead to it. An output is written under its name in its
// folder (a new file replaces the name), so the identity is the folder's
// (its device and inode: a link to the folder or another spelling of its path
// leads to the same) and the file's name in it. While the folder does not
// exist, the absolute path with "." and ".." taken out stands for it.
struct OutputIdentity {
    unsigned long long device = 0;
    unsigned long long folder = 0; // 0: no folder found, `name` is the whole path
    wxString name;

    bool operator==(const OutputIdentity& other) const;
    bool operator!=(const OutputIdentity& other) const { return !(*this == other); }
    bool operator<(const OutputIdentity& other) const;
};
OutputIdentity outputIdentity(const wxString& outputPath);

// A warning line for each job whose output an earlier job of `jobs` writes
// too, naming the first job that writes it; in batch order. Jobs without
// both records are passed over.
std::vector<wxString> sharedOutputWarnings(const std::vector<batchJob*>& jobs);

// The files an encode session reads: the movie of every job and the batch
// lists the jobs came from. A job whose output is one of them would destroy
// it (a movie another job is still to read, the list being read); it is
// refused before anything is written. Files are told apart by what the system
// finds (device and inode), so a link or another spelling of a path is seen.
class FilesRead {
public:
    // The movies of `jobs` (jobs without a movie record are passed over).
    void addMovies(const std::vector<batchJob*>& jobs);
    void addBatchList(const wxString& path);

    // The line refusing `job`'s output when it is one of these files; empty
    // when it is none, or only the job's own movie (that one is refused as
    // "Output file is the input movie" when the movie opens).
    wxString outputProblem(const batchJob& job) const;

private:
    struct File {
        wxString path;
        bool batchList = false;
    };
    std::map<std::pair<unsigned long long, unsigned long long>, File> m_files;
};
