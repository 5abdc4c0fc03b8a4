#include "kilnencoptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/importerfactory.h"
#include "core/optionranges.h"
#include "core/outputfile.h"
#include "core/utf8.h"

namespace {

// Movies encoded at once (--jobs): no more than the unfinished files a quit
// at once can remove.
constexpr WholeRange kJobs{1, kMaxOutputFilesAtOnce};

// One option of --help: its name and value, then its text from the 33rd
// column, on a line of its own when the name is too long to leave a gap. An
// empty name continues the text of the option above.
std::string usageRow(const wxString& option, const wxString& text)
{
    constexpr size_t kTextColumn = 32;
    std::string row = "  " + option.utf8_string();
    if (row.size() + 2 <= kTextColumn)
        row.resize(kTextColumn, ' ');
    else
        row += "\n" + std::string(kTextColumn, ' ');
    return row + text.utf8_string() + "\n";
}

std::string normalisedName(const std::string& text)
{
    std::string result;
    for (char c : text)
        result += (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool parseInt(const std::string& text, const WholeRange& range, int32_t& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || !range.contains(parsed))
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool parseOneOf(const std::string& text, const std::vector<int32_t>& allowed, int32_t& value)
{
    int32_t parsed = 0;
    if (!parseInt(text, WholeRange{INT32_MIN, INT32_MAX}, parsed) || !isOneOf(allowed, parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace

const std::string& kilnencUsage()
{
    static const std::string usage = [] {
        const OptionRanges& offered = optionRanges();
        return "Usage: kilnenc [OPTIONS] INPUT...\n"
               "Encodes movies into Kiln movie files (.kvc), each written next to its input.\n"
               "\n"
               "Each INPUT is a movie file, a directory (every file in it, not its sub-directories\n"
               "nor the Kiln movie files written there) or a batch list (.kbl, its movies with\n"
               "their saved options; no probe). Files that are not importable movies, or that are\n"
               "already in the batch, are refused.\n"
               "\n"
               "Encode options for movies added from files (defaults in brackets):\n" +
               usageRow("--channels " + choiceText(offered.channels, "|", "|"), "audio channels [2]") +
               usageRow("--sample-rate " + choiceText(offered.sampleRates, "|", "|"),
                        "audio sample rate in Hz [48000]") +
               usageRow("--audio-quality Q", "Vorbis quality, " + rangeText(offered.audioQuality) + " [0.5]") +
               usageRow("--bitrate KBPS", "video bit rate, " + rangeText(offered.bitrate) + " kbit/s [5000]") +
               "  --quality fast|balanced|best  video encoding speed against quality [balanced]\n" +
               usageRow("--rescale WxH",
                        "rescale the pictures, each side " + rangeText(offered.rescaleSide) + " [off]") +
               "  --rescale-algorithm NAME      fast-bilinear, bilinear, bicubic, x, point, area,\n"
               "                                bicublin, gauss, sinc, lanczos, spline [fast-bilinear]\n"
               "\n"
               "Session:\n"
               "  --importer directshow|quicktime\n"
               "                                how movies are read [directshow]\n"
               "  --jobs N                      encode up to N movies of the batch at once, each\n"
               "                                log line and progress line named by its movie,\n" +
               usageRow("", rangeText(kJobs) + " [1, one after the other]") +
               "  --shard I/N                   take only the movies that fall to share I of N\n"
               "                                (0 <= I < N) by a hash of their path as given (a\n"
               "                                folder's file: the folder as given, then its\n"
               "                                name): N workers given the same inputs and\n"
               "                                I = 0..N-1 never encode a movie twice, and\n"
               "                                together encode every movie they all see; each\n"
               "                                encodes only what it sees [0/1, the whole batch]\n"
               "  --save-batch FILE.kbl         write the batch (of this shard) to a batch list\n"
               "  --no-encode                   stop after adding (and saving); encode nothing\n"
               "  --verbose                     also show the codec libraries' own messages\n"
               "  --help                        show this text\n"
               "\n"
               "While encoding, Ctrl-C (or SIGTERM) stops the session as Stop Encode does: the\n"
               "running movie ends with a shorter, well-formed file (an earlier file of its name\n"
               "is kept instead). A second Ctrl-C quits at once and removes the running movie's\n"
               "unfinished file.\n"
               "\n"
               "Exit status: 0 every movie encoded; 1 a movie failed or was refused, or the\n"
               "session was stopped; 2 wrong usage.\n"
               "\n"
               "Example:\n"
               "  kilnenc --bitrate 3000 --quality best ~/Films/holiday.mp4 ~/Films/clips/\n";
    }();
    return usage;
}

void KilnencOptions::applyTo(encodeOptions& options) const
{
    if (channels)
        options.channels = *channels;
    if (sampleRate)
        options.sampleRate = *sampleRate;
    if (audioQuality)
        options.audioQuality = *audioQuality;
    if (bitrate)
        options.bitrate = *bitrate;
    if (quality)
        options.quality = *quality;
    if (rescaleWidth && rescaleHeight) {
        options.rescale = true;
        options.rescaleWidth = *rescaleWidth;
        options.rescaleHeight = *rescaleHeight;
    }
    if (rescaleAlg)
        options.rescaleAlg = *rescaleAlg;
}

bool parseKilnencOptions(const std::vector<std::string>& arguments, KilnencOptions& options, std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // An empty name would mean the current folder; a name that is not
            // UTF-8 would become an empty one, or one that can't be turned
            // back into its bytes to open the file.
            if (arg.empty()) {
                error = "an empty file name is not an input";
                return false;
            }
            if (!isWellFormedUtf8(arg)) {
                error = "the file name '" + arg + "' is not valid UTF-8: rename the file to encode it";
                return false;
            }
            options.inputs.push_back(wxString::FromUTF8(arg));
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--no-encode") {
            options.noEncode = true;
            continue;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }

        // Every other option takes a value, as the next argument or after '='.
        std::string name = arg;
        std::string value;
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = arg + " needs a value";
            return false;
        }

        const OptionRanges& offered = optionRanges();
        int32_t number = 0;
        if (name == "--channels") {
            if (!parseOneOf(value, offered.channels, number)) {
                error = "--channels must be " + choiceText(offered.channels).utf8_string() + ", not '" + value + "'";
                return false;
            }
            options.channels = number;
        } else if (name == "--sample-rate") {
            if (!parseOneOf(value, offered.sampleRates, number)) {
                error =
                    "--sample-rate must be " + choiceText(offered.sampleRates).utf8_string() + ", not '" + value + "'";
                return false;
            }
            options.sampleRate = number;
        } else if (name == "--audio-quality") {
            char* end = nullptr;
            errno = 0;
            const double quality = std::strtod(value.c_str(), &end);
            // Within a rounding step of the ends: "-0.1" parses a hair below.
            const SteppedRange& range = offered.audioQuality;
            if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(quality) ||
                quality < range.lowest - 1e-9 || quality > range.highest + 1e-9) {
                error =
                    "--audio-quality must be a number from " + rangeText(range).utf8_string() + ", not '" + value + "'";
                return false;
            }
            options.audioQuality = static_cast<float>(quality);
        } else if (name == "--bitrate") {
            if (!parseInt(value, offered.bitrate, number)) {
                error = "--bitrate must be a whole number of kbit/s from " + rangeText(offered.bitrate).utf8_string() +
                        ", not '" + value + "'";
                return false;
            }
            options.bitrate = number;
        } else if (name == "--quality") {
            const std::string word = normalisedName(value);
            if (word == "fast")
                options.quality = QUALITY_FAST;
            else if (word == "balanced")
                options.quality = QUALITY_BALANCED;
            else if (word == "best")
                options.quality = QUALITY_BEST;
            else {
                error = "--quality must be fast, balanced or best, not '" + value + "'";
                return false;
            }
        } else if (name == "--rescale") {
            const size_t x = value.find_first_of("xX");
            int32_t width = 0;
            int32_t height = 0;
            if (x == std::string::npos || !parseInt(value.substr(0, x), offered.rescaleSide, width) ||
                !parseInt(value.substr(x + 1), offered.rescaleSide, height)) {
                error = "--rescale must be WIDTHxHEIGHT, each from " + rangeText(offered.rescaleSide).utf8_string() +
                        ", not '" + value + "'";
                return false;
            }
            options.rescaleWidth = width;
            options.rescaleHeight = height;
        } else if (name == "--rescale-algorithm") {
            const std::string wanted = normalisedName(value);
            std::optional<int32_t> found;
            for (int32_t code : rescaleAlgCodes())
                if (normalisedName(rescaleAlgToName(code).utf8_string()) == wanted)
                    found = code;
            if (!found) {
                error = "unknown --rescale-algorithm '" + value + "' (see --help)";
                return false;
            }
            options.rescaleAlg = found;
        } else if (name == "--importer") {
            const std::string word = normalisedName(value);
            if (word == "directshow")
                options.importer = IMPORTER_DIRECTSHOW;
            else if (word == "quicktime")
                options.importer = IMPORTER_QUICKTIME;
            else {
                error = "--importer must be directshow or quicktime, not '" + value + "'";
                return false;
            }
        } else if (name == "--jobs") {
            if (!parseInt(value, kJobs, number)) {
                error = "--jobs must be a whole number of movies from " + rangeText(kJobs).utf8_string() + ", not '" +
                        value + "'";
                return false;
            }
            options.jobs = number;
        } else if (name == "--shard") {
            if (!parseShard(value, options.shard)) {
                error = "--shard must be I/N with 0 <= I < N, as 0/4 or 3/4, not '" + value + "'";
                return false;
            }
        } else if (name == "--save-batch") {
            if (value.empty()) {
                error = "--save-batch needs a file name";
                return false;
            }
            if (!isWellFormedUtf8(value)) {
                error = "the --save-batch name '" + value + "' is not valid UTF-8: choose another name";
                return false;
            }
            options.saveBatch = wxString::FromUTF8(value);
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (!options.help && options.inputs.empty()) {
        error = "no input given";
        return false;
    }
    if (options.noEncode && options.saveBatch.empty() && !options.help) {
        // Harmless, but almost certainly not what was meant.
        error = "--no-encode without --save-batch would do nothing";
        return false;
    }
    return true;
}
