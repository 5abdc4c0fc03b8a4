#include "core/sharedoutput.h"

#include <map>

#include <wx/filename.h>
#include <wx/translation.h>

OutputIdentity outputIdentity(const wxString& outputPath)
{
    return wxFileName(outputPath).GetAbsolutePath();
}

std::vector<wxString> sharedOutputWarnings(const std::vector<batchJob*>& jobs)
{
    std::vector<wxString> lines;
    std::map<OutputIdentity, wxString> writers; // the first input writing each output
    for (const batchJob* job : jobs) {
        if (job == nullptr || !job->info || !job->options)
            continue;
        const auto [found, added] = writers.emplace(outputIdentity(job->options->path), job->info->path);
        if (!added)
            lines.push_back(wxString::Format(_("'%s' and '%s' both write '%s': only the later will be kept.\n"),
                                             found->second, job->info->path, job->options->path));
    }
    return lines;
}
