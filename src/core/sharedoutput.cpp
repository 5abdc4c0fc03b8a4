/*
 * Finds outputs that would collide, in two ways. outputIdentity() works for files that need not
 * exist yet, since it looks only at the folder on disk, and sharedOutputWarnings() uses it to
 * compare the jobs with each other. FilesRead compares an output with files being read, which do
 * exist, so it goes by the device and inode of the file itself; it has to be filled before
 * outputProblem() is asked.
 */
#include "core/sharedoutput.h"

#include <map>
#include <tuple>

#include <sys/stat.h>

#include <wx/filename.h>
#include <wx/translation.h>

#include "core/jobcheck.h"
#include "core/sessionevents.h"

bool OutputIdentity::operator==(const OutputIdentity& other) const
{
    return device == other.device && folder == other.folder && name == other.name;
}

// Orders by the same three fields that == compares, so a map treats two outputs as one key exactly
// when they are equal.
bool OutputIdentity::operator<(const OutputIdentity& other) const
{
    return std::tie(device, folder, name) < std::tie(other.device, other.folder, other.name);
}

OutputIdentity outputIdentity(const wxString& outputPath)
{
    OutputIdentity identity;
    // The folder as the system finds it from the path as written: ".." after
    // a link goes where the system goes, not where the text seems to.
    const int slash = outputPath.Find('/', true);
    // "/films/a.kvc" splits into "/films" and "a.kvc". For "/a.kvc" the text left of the slash is
    // empty, so the root is named outright; a bare "a.kvc" lies in the current folder.
    const wxString name = slash == wxNOT_FOUND ? outputPath : outputPath.Mid(static_cast<size_t>(slash) + 1);
    const wxString folder = slash == wxNOT_FOUND ? wxString(".") : slash == 0 ? wxString("/") : outputPath.Left(slash);
    struct stat status {};
    // An empty name, "." and ".." name no file inside the folder, so they take the path fallback
    // below.
    if (!name.empty() && name != "." && name != ".." && ::stat(folder.fn_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
        identity.device = static_cast<unsigned long long>(status.st_dev);
        identity.folder = static_cast<unsigned long long>(status.st_ino);
        identity.name = name;
        return identity;
    }
    // Device and folder stay 0 here.
    identity.name = wxFileName(outputPath).GetAbsolutePath();
    return identity;
}

std::vector<wxString> sharedOutputWarnings(const std::vector<batchJob*>& jobs)
{
    std::vector<wxString> lines;
    std::map<OutputIdentity, wxString> writers; // the first input writing each output
    for (const batchJob* job : jobs) {
        if (job == nullptr || !job->info || !job->options)
            continue;
        // emplace() leaves an existing entry alone, so with three jobs writing one file both
        // warnings name the first.
        const auto [found, added] = writers.emplace(outputIdentity(job->options->path), job->info->path);
        if (!added)
            lines.push_back(wxString::Format(_("'%s' and '%s' both write '%s': only the later will be kept.\n"),
                                             found->second, job->info->path, job->options->path));
    }
    return lines;
}

namespace {

// The device and inode of the file at `path` (links followed), when it exists.
bool fileKey(const wxString& path, std::pair<unsigned long long, unsigned long long>& key)
{
    struct stat status {};
    if (path.empty() || ::stat(path.fn_str(), &status) != 0)
        return false;
    key = {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
    return true;
}

} // namespace

void FilesRead::addMovies(const std::vector<batchJob*>& jobs)
{
    std::pair<unsigned long long, unsigned long long> key;
    // Does not overwrite: a file already known as a batch list stays one.
    for (const batchJob* job : jobs)
        if (job != nullptr && job->info && fileKey(job->info->path, key))
            m_files.emplace(key, File{job->info->path, false});
}

void FilesRead::addBatchList(const wxString& path)
{
    std::pair<unsigned long long, unsigned long long> key;
    // Assigns, so the batch list mark wins even when the same file was added as a movie before.
    if (fileKey(path, key))
        m_files[key] = File{path, true};
}

wxString FilesRead::outputProblem(const batchJob& job) const
{
    std::pair<unsigned long long, unsigned long long> output;
    // An output that does not exist yet has no key and cannot be one of the files read.
    if (!job.options || m_files.empty() || !fileKey(job.options->path, output))
        return wxString();
    const auto found = m_files.find(output);
    if (found == m_files.end())
        return wxString();
    std::pair<unsigned long long, unsigned long long> own;
    // Compares keys and not paths, because the entry may hold the path of another job that reads
    // the same movie.
    if (!found->second.batchList && job.info && fileKey(job.info->path, own) && own == output)
        return wxString();
    if (found->second.batchList)
        return codedLine(wxString::Format(_("Output file '%s' is the batch list '%s', which is being read"),
                                          job.options->path, found->second.path),
                         JOBCHECK_ERR_OUTPUT);
    return codedLine(wxString::Format(_("Output file '%s' is the movie '%s' of another job of the batch"),
                                      job.options->path, found->second.path),
                     JOBCHECK_ERR_OUTPUT);
}
