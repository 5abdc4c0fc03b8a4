#include "core/jobcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/optionranges.h"
#include "core/sessionevents.h"

namespace {

wxString outOfRange(const char* option, const wxString& value, const wxString& allowed)
{
    return wxString::Format("Unsupported %s %s: must be %s (%d).\n", option, value, allowed, JOBCHECK_ERR_OPTION);
}

} // namespace

wxString inputProblem(const wxString& path)
{
    // stat opens nothing: a FIFO or device is seen without waiting on it.
    struct stat info {};
    if (path.empty() || ::stat(path.fn_str(), &info) != 0 || S_ISREG(info.st_mode))
        return wxString();
    const char* kind = "not a regular file";
    if (S_ISDIR(info.st_mode))
        kind = "a folder";
    else if (S_ISFIFO(info.st_mode))
        kind = "a FIFO";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        kind = "a device";
    else if (S_ISSOCK(info.st_mode))
        kind = "a socket";
    return wxString::Format("Input '%s' is %s, not a movie file (%d).\n", path, kind, JOBCHECK_ERR_INPUT);
}

wxString unreadableInput(const wxString& path)
{
    if (path.empty() || ::access(path.fn_str(), R_OK) == 0)
        return wxString();
    const int error = errno;
    return wxString::Format("Couldn't read movie file '%s': %s.\n", path, wxString::FromUTF8(std::strerror(error)));
}

wxString optionProblem(const encodeOptions& options)
{
    const OptionRanges& offered = optionRanges();
    const auto number = [](int32_t value) { return wxString::Format("%d", value); };

    if (!isOneOf(offered.channels, options.channels))
        return outOfRange("audio channels", number(options.channels), choiceText(offered.channels));
    if (!isOneOf(offered.sampleRates, options.sampleRate))
        return outOfRange("audio sample rate", number(options.sampleRate), choiceText(offered.sampleRates));
    // Written this way round so that NaN is refused too.
    if (!(options.audioQuality >= static_cast<float>(offered.audioQuality.lowest) &&
          options.audioQuality <= static_cast<float>(offered.audioQuality.highest)))
        return outOfRange("audio quality", wxString::Format("%g", static_cast<double>(options.audioQuality)),
                          "from " + rangeText(offered.audioQuality));
    if (!offered.bitrate.contains(options.bitrate))
        return outOfRange("video bitrate", number(options.bitrate), "from " + rangeText(offered.bitrate) + " kbps");
    if (options.rescale) {
        if (!isOneOf(rescaleAlgCodes(), options.rescaleAlg))
            return outOfRange("rescale algorithm", number(options.rescaleAlg), choiceText(rescaleAlgCodes()));
        if (!offered.rescaleSide.contains(options.rescaleWidth))
            return outOfRange("rescale width", number(options.rescaleWidth), "from " + rangeText(offered.rescaleSide));
        if (!offered.rescaleSide.contains(options.rescaleHeight))
            return outOfRange("rescale height", number(options.rescaleHeight),
                              "from " + rangeText(offered.rescaleSide));
    }
    return wxString();
}

int checkJob(const batchJob& job, wxEvtHandler* handler)
{
    if (job.info) {
        const wxString line = inputProblem(job.info->path);
        if (!line.empty()) {
            postLogError(handler, line);
            return JOBCHECK_ERR_INPUT;
        }
    }
    if (job.options) {
        const wxString line = optionProblem(*job.options);
        if (!line.empty()) {
            postLogError(handler, line);
            return JOBCHECK_ERR_OPTION;
        }
    }
    return 0;
}
