#include "kilnencoptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/importerfactory.h"
#include "core/utf8.h"

const char* const kKilnencUsage =
    "Usage: kilnenc [OPTIONS] INPUT...\n"
    "Encodes movies into Kiln movie files (.kvc), each written next to its input.\n"
    "\n"
    "Each INPUT is a movie file, a directory (every file in it, not its sub-directories\n"
    "nor the Kiln movie files written there) or a batch list (.kbl, its movies with\n"
    "their saved options; no probe). Files that are not importable movies, or that are\n"
    "already in the batch, are refused.\n"
    "\n"
    "Encode options for movies added from files (defaults in brackets):\n"
    "  --channels 1|2                audio channels [2]\n"
    "  --sample-rate 22050|44100|48000\n"
    "                                audio sample rate in Hz [48000]\n"
    "  --audio-quality Q             Vorbis quality, -0.1 to 1.0 [0.5]\n"
    "  --bitrate KBPS                video bit rate, 1000 to 10000 kbit/s [5000]\n"
    "  --quality fast|balanced|best  video encoding speed against quality [balanced]\n"
    "  --rescale WxH                 rescale the pictures, each side 128 to 4096 [off]\n"
    "  --rescale-algorithm NAME      fast-bilinear, bilinear, bicubic, x, point, area,\n"
    "                                bicublin, gauss, sinc, lanczos, spline [fast-bilinear]\n"
    "\n"
    "Session:\n"
    "  --importer directshow|quicktime\n"
    "                                how movies are read [directshow]\n"
    "  --jobs N                      encode up to N movies of the batch at once, each\n"
    "                                log line and progress line named by its movie,\n"
    "                                1 to 256 [1, one after the other]\n"
    "  --shard I/N                   take only every N-th movie of the batch, starting\n"
    "                                at the I-th (0 <= I < N), in the order the inputs\n"
    "                                give them (each folder's files sorted by name): N\n"
    "                                workers given the same inputs and I = 0..N-1\n"
    "                                encode every movie once [0/1, the whole batch]\n"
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

namespace {

std::string normalisedName(const std::string& text)
{
    std::string result;
    for (char c : text)
        result += (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool parseInt(const std::string& text, long minimum, long maximum, int32_t& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool parseOneOf(const std::string& text, std::initializer_list<int32_t> allowed, int32_t& value)
{
    int32_t parsed = 0;
    if (!parseInt(text, INT32_MIN, INT32_MAX, parsed))
        return false;
    for (int32_t candidate : allowed)
        if (candidate == parsed) {
            value = parsed;
            return true;
        }
    return false;
}

} // namespace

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

        int32_t number = 0;
        if (name == "--channels") {
            if (!parseOneOf(value, {1, 2}, number)) {
                error = "--channels must be 1 or 2, not '" + value + "'";
                return false;
            }
            options.channels = number;
        } else if (name == "--sample-rate") {
            if (!parseOneOf(value, {22050, 44100, 48000}, number)) {
                error = "--sample-rate must be 22050, 44100 or 48000, not '" + value + "'";
                return false;
            }
            options.sampleRate = number;
        } else if (name == "--audio-quality") {
            char* end = nullptr;
            errno = 0;
            const double quality = std::strtod(value.c_str(), &end);
            // Within a rounding step of the ends: "-0.1" parses a hair below.
            if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(quality) || quality < -0.1 - 1e-9 ||
                quality > 1.0 + 1e-9) {
                error = "--audio-quality must be a number from -0.1 to 1.0, not '" + value + "'";
                return false;
            }
            options.audioQuality = static_cast<float>(quality);
        } else if (name == "--bitrate") {
            if (!parseInt(value, 1000, 10000, number)) {
                error = "--bitrate must be a whole number of kbit/s from 1000 to 10000, not '" + value + "'";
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
            if (x == std::string::npos || !parseInt(value.substr(0, x), 128, 4096, width) ||
                !parseInt(value.substr(x + 1), 128, 4096, height)) {
                error = "--rescale must be WIDTHxHEIGHT, each from 128 to 4096, not '" + value + "'";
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
            if (!parseInt(value, 1, 256, number)) {
                error = "--jobs must be a whole number of movies from 1 to 256, not '" + value + "'";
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
