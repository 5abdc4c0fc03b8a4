#include "core/jobcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

#include "core/sessionevents.h"

namespace {

// The ranges the program offers: those of the movie configuration dialog and
// of kilnenc's options.
constexpr int32_t kMinBitrate = 1000;
constexpr int32_t kMaxBitrate = 10000;
constexpr int32_t kMinRescaleSide = 128;
constexpr int32_t kMaxRescaleSide = 4096;
constexpr float kMinAudioQuality = -0.1f;
constexpr float kMaxAudioQuality = 1.0f;

wxString outOfRange(const char* option, const wxString& value, const char* allowed)
{
    return wxString::Format("Unsupported %s %s: must be %s (%d).\n", option, value, allowed, JOBCHECK_ERR_OPTION);
}

bool within(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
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
    const auto number = [](int32_t value) { return wxString::Format("%d", value); };

    if (options.channels != 1 && options.channels != 2)
        return outOfRange("audio channels", number(options.channels), "1 or 2");
    if (options.sampleRate != 22050 && options.sampleRate != 44100 && options.sampleRate != 48000)
        return outOfRange("audio sample rate", number(options.sampleRate), "22050, 44100 or 48000");
    // Written this way round so that NaN is refused too.
    if (!(options.audioQuality >= kMinAudioQuality && options.audioQuality <= kMaxAudioQuality))
        return outOfRange("audio quality", wxString::Format("%g", static_cast<double>(options.audioQuality)),
                          "from -0.1 to 1.0");
    if (!within(options.bitrate, kMinBitrate, kMaxBitrate))
        return outOfRange("video bitrate", number(options.bitrate), "from 1000 to 10000 kbps");
    if (options.rescale) {
        const std::vector<int32_t>& codes = rescaleAlgCodes();
        if (std::find(codes.begin(), codes.end(), options.rescaleAlg) == codes.end())
            return outOfRange("rescale algorithm", number(options.rescaleAlg),
                              "1, 2, 4, 8, 16, 32, 64, 128, 256, 512 or 1024");
        if (!within(options.rescaleWidth, kMinRescaleSide, kMaxRescaleSide))
            return outOfRange("rescale width", number(options.rescaleWidth), "from 128 to 4096");
        if (!within(options.rescaleHeight, kMinRescaleSide, kMaxRescaleSide))
            return outOfRange("rescale height", number(options.rescaleHeight), "from 128 to 4096");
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
