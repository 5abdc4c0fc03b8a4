/*
 * Decides whether a job may start, by building the log line for whatever is wrong with it. The
 * problem functions return an empty string when they find nothing, so a caller tests the line
 * itself. checkJob runs them in a fixed order, input, options, then output, and stops at the first
 * line it gets, which it posts before returning the matching code. unreadableInput is not part of
 * that sequence and posts nothing: it only words the system's reason for its caller.
 */
#include "core/jobcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <wx/translation.h>

#include "core/optionranges.h"
#include "core/sessionevents.h"

namespace {

// `option`: marked with wxTRANSLATE.
wxString outOfRange(const char* option, const wxString& value, const wxString& allowed)
{
    // TRANSLATORS: "Unsupported audio channels 3: must be 1 or 2".
    return codedLine(wxString::Format(_("Unsupported %s %s: must be %s"), wxGetTranslation(option), value, allowed),
                     JOBCHECK_ERR_OPTION);
}

// TRANSLATORS: a range of allowed values, "from 1000 to 10000".
wxString fromRange(const wxString& range)
{
    return wxString::Format(_("from %s"), range);
}

} // namespace

wxString inputProblem(const wxString& path)
{
    // stat opens nothing: a FIFO or device is seen without waiting on it.
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is reported as a folder and a link to a
    // movie passes. A failed stat counts as no problem here.
    if (path.empty() || ::stat(path.fn_str(), &info) != 0 || S_ISREG(info.st_mode))
        return wxString();
    // Whole sentences: a language may word each kind its own way.
    const char* sentence = wxTRANSLATE("Input '%s' is not a regular file, not a movie file");
    // wxTRANSLATE only marks the text for the catalogue; the chosen sentence is looked up once,
    // below, before the path is put in.
    if (S_ISDIR(info.st_mode))
        sentence = wxTRANSLATE("Input '%s' is a folder, not a movie file");
    else if (S_ISFIFO(info.st_mode))
        sentence = wxTRANSLATE("Input '%s' is a FIFO, not a movie file");
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        sentence = wxTRANSLATE("Input '%s' is a device, not a movie file");
    else if (S_ISSOCK(info.st_mode))
        sentence = wxTRANSLATE("Input '%s' is a socket, not a movie file");
    return codedLine(wxString::Format(wxGetTranslation(sentence), path), JOBCHECK_ERR_INPUT);
}

wxString unreadableInput(const wxString& path)
{
    if (path.empty() || ::access(path.fn_str(), R_OK) == 0)
        return wxString();
    // Saved at once, because the translation lookup and string conversions below may change errno.
    const int error = errno;
    return wxString::Format(_("Couldn't read movie file '%s': %s.\n"), path, wxString::FromUTF8(std::strerror(error)));
}

wxString optionProblem(const encodeOptions& options)
{
    const OptionRanges& offered = optionRanges();
    const auto number = [](int32_t value) { return wxString::Format("%d", value); };

    // The first failing test returns, so a job with several bad options gets a line for the
    // earliest only.
    if (!isOneOf(offered.channels, options.channels))
        return outOfRange(wxTRANSLATE("audio channels"), number(options.channels), choiceText(offered.channels));
    if (!isOneOf(offered.sampleRates, options.sampleRate))
        return outOfRange(wxTRANSLATE("audio sample rate"), number(options.sampleRate),
                          choiceText(offered.sampleRates));
    // Written this way round so that NaN is refused too.
    if (!(options.audioQuality >= static_cast<float>(offered.audioQuality.lowest) &&
          options.audioQuality <= static_cast<float>(offered.audioQuality.highest)))
        return outOfRange(wxTRANSLATE("audio quality"),
                          wxString::Format("%g", static_cast<double>(options.audioQuality)),
                          fromRange(rangeText(offered.audioQuality)));
    // The text is built from the inside out: a range of "1000 to 10000" becomes "1000 to 10000
    // kbps", then "from 1000 to 10000 kbps".
    if (!offered.bitrate.contains(options.bitrate))
        return outOfRange(wxTRANSLATE("video bitrate"), number(options.bitrate),
                          fromRange(wxString::Format(_("%s kbps"), rangeText(offered.bitrate))));
    if (options.rescale) {
        if (!isOneOf(rescaleAlgCodes(), options.rescaleAlg))
            return outOfRange(wxTRANSLATE("rescale algorithm"), number(options.rescaleAlg),
                              choiceText(rescaleAlgCodes()));
        if (!offered.rescaleSide.contains(options.rescaleWidth))
            return outOfRange(wxTRANSLATE("rescale width"), number(options.rescaleWidth),
                              fromRange(rangeText(offered.rescaleSide)));
        if (!offered.rescaleSide.contains(options.rescaleHeight))
            return outOfRange(wxTRANSLATE("rescale height"), number(options.rescaleHeight),
                              fromRange(rangeText(offered.rescaleSide)));
    }
    return wxString();
}

int checkJob(const batchJob& job, wxEvtHandler* handler, const FilesRead* read)
{
    // A job without info or options skips that check instead of failing. With a folder as input
    // and eight channels, only the folder is logged and -11000 returned.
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
    // Without a list of the files read, the output is not checked at all.
    if (read != nullptr) {
        const wxString line = read->outputProblem(job);
        if (!line.empty()) {
            postLogError(handler, line);
            return JOBCHECK_ERR_OUTPUT;
        }
    }
    return 0;
}
