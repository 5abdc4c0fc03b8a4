/*
 * Turns the command line into a KilnencOptions and writes the --help text. The parser goes through
 * the arguments once, from left to right, checks each value as it comes and stops at the first
 * wrong one with a translated message. The bounds of the numeric encode options come from
 * optionRanges() for both the parser and the help, so the two agree. Encode options stay unset
 * until given, and applyTo later writes just those that were over a job's own. Messages are looked
 * up as the functions run, so translations must be started before.
 */
#include "kilnencoptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <iterator>

#include <initializer_list>
#include <vector>

#include <wx/translation.h>

#include "core/importerfactory.h"
#include "core/optionranges.h"
#include "core/outputfile.h"
#include "core/utf8.h"

namespace {

// Movies encoded at once (--jobs): no more than the unfinished files a quit
// at once can remove.
constexpr WholeRange kJobs{1, kMaxOutputFilesAtOnce};

// One option of --help: its name and value, then its text from the 33rd
// column, on a line of its own when the name is too long to leave a gap.
// Each line of a text of several lines starts at that column.
std::string usageRow(const wxString& option, const wxString& text)
{
    constexpr size_t kTextColumn = 32;
    std::string row = "  " + option.utf8_string();
    // At least two spaces must part the name from its text: "--quality fast|balanced|best" has 28
    // characters, 30 with the indent, and just fits; "--importer directshow|quicktime" has 31 and
    // sends its text to the next line.
    if (row.size() + 2 <= kTextColumn)
        row.resize(kTextColumn, ' ');
    else
        row += "\n" + std::string(kTextColumn, ' ');
    std::string body = text.utf8_string();
    // A line break that ends the text gets no indent after it. The search goes on behind the break
    // just handled, and the spaces put in hold no break, so the loop ends.
    for (size_t at = body.find('\n'); at != std::string::npos && at + 1 < body.size(); at = body.find('\n', at + 1))
        body.insert(at + 1, std::string(kTextColumn, ' '));
    // Rows are joined with nothing between them, so each must end its own line.
    if (body.empty() || body.back() != '\n')
        body += '\n';
    return row + body;
}

// Lets a word be typed in either case and with '-', '_' or a space between its parts:
// "Fast_Bilinear" and "fast-bilinear" both become "fast bilinear". The cast to unsigned char is
// needed because tolower is undefined for most negative values, which bytes outside ASCII can be
// as plain char.
std::string normalisedName(const std::string& text)
{
    std::string result;
    for (char c : text)
        result += (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Reads the whole text as one decimal number within `range`; on false, `value` is left as it was.
// Leading spaces and a plus sign pass, as strtol takes them, but "12k" fails for what follows the
// digits.
bool parseInt(const std::string& text, const WholeRange& range, int32_t& value)
{
    // With an empty text `end` would stand on the closing zero byte, and the text would pass as 0
    // wherever the range holds 0.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but never clears it: an error left from before would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || !range.contains(parsed))
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// For options that offer a list of values instead of a range. The range handed to parseInt is all
// of int32_t, so beyond that the list alone decides.
bool parseOneOf(const std::string& text, const std::vector<int32_t>& allowed, int32_t& value)
{
    int32_t parsed = 0;
    if (!parseInt(text, WholeRange{INT32_MIN, INT32_MAX}, parsed) || !isOneOf(allowed, parsed))
        return false;
    value = parsed;
    return true;
}

// A message in the user's language: `format` (looked up by the caller) with
// each %s, or %N$s, replaced by an argument as it is, byte for byte (a name
// that is not valid UTF-8 is shown escaped later, never lost on the way).
std::string fill(const wxString& format, std::initializer_list<std::string> arguments = {})
{
    // The format is walked once and arguments go straight into the result, never back into the
    // format: a "%s" inside a file name stays as it was typed.
    const std::string text = format.utf8_string();
    const std::vector<std::string> args(arguments);
    std::string result;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' that is the last byte has nothing after it to read and is copied like other text.
        if (text[i] != '%' || i + 1 >= text.size()) {
            result += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        // A plain %s takes the next argument in turn. A numbered one replaces this index below,
        // which lets a translation change the order: "%2$s: %1$s" with "a" and "b" gives "b: a".
        size_t index = next++;
        size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // Digits are an argument number only with a '$' behind them; the numbers start at 1, the
        // arguments at 0. Otherwise `end` goes back to the byte after the '%', to be tested for a
        // plain 's'.
        if (end < text.size() && text[end] == '$' && end > i + 1) {
            index = std::strtoul(text.substr(i + 1, end - i - 1).c_str(), nullptr, 10) - 1;
            ++end;
        } else {
            end = i + 1;
        }
        if (end < text.size() && text[end] == 's') {
            // A number beyond the arguments adds nothing. "%0$s" ends up here too, as 0 - 1 wraps
            // round to a huge index.
            if (index < args.size())
                result += args[index];
            // Stops on the 's' itself, as the loop's own step then moves past it.
            i = end;
        } else {
            result += '%';
        }
    }
    return result;
}

} // namespace

// The text is put together at the first call and kept until the program ends, so the reference
// stays good. Its language is the one in force at that call; a later change of language doesn't
// reach it.
const std::string& kilnencUsage()
{
    static const std::string usage = [] {
        const OptionRanges& offered = optionRanges();
        return _("Usage: kilnenc [OPTIONS] INPUT...\n"
                 "Encodes movies into Kiln movie files (.kvc), each written next to its input.\n"
                 "\n"
                 "Each INPUT is a movie file, a directory (every file in it, not its sub-directories\n"
                 "nor the Kiln movie files written there) or a batch list (.kbl, its movies with\n"
                 "their saved options; no probe). Files that are not importable movies are refused;\n"
                 "a movie given twice is encoded once.\n"
                 "\n"
                 "Encode options for movies added from files (defaults in brackets):\n")
                   .utf8_string() +
               usageRow("--channels " + choiceText(offered.channels, "|", "|"), _("audio channels [2]")) +
               usageRow("--sample-rate " + choiceText(offered.sampleRates, "|", "|"),
                        _("audio sample rate in Hz [48000]")) +
               usageRow("--audio-quality Q",
                        wxString::Format(_("Vorbis quality, %s [0.5]"), rangeText(offered.audioQuality))) +
               usageRow("--bitrate KBPS",
                        wxString::Format(_("video bit rate, %s kbit/s [5000]"), rangeText(offered.bitrate))) +
               usageRow("--quality fast|balanced|best", _("video encoding speed against quality [balanced]")) +
               usageRow("--rescale WxH", wxString::Format(_("rescale the pictures, each side %s [off]"),
                                                          rangeText(offered.rescaleSide))) +
               usageRow("--rescale-algorithm NAME", _("fast-bilinear, bilinear, bicubic, x, point, area,\n"
                                                      "bicublin, gauss, sinc, lanczos, spline [fast-bilinear]")) +
               "\n" + _("Session:\n").utf8_string() +
               usageRow("--importer directshow|quicktime", _("how movies are read [directshow]")) +
               usageRow("--jobs N", wxString::Format(_("encode up to N movies of the batch at once, each\n"
                                                       "log line and progress line named by its movie,\n"
                                                       "%s [1, one after the other]"),
                                                     rangeText(kJobs))) +
               usageRow("--shard I/N", _("take only the movies that fall to share I of N\n"
                                         "(0 <= I < N) by a hash of their path as given (a\n"
                                         "folder's file: the folder as given, then its\n"
                                         "name): N workers given the same inputs and\n"
                                         "I = 0..N-1 never encode a movie twice, and\n"
                                         "together encode every movie they all see; each\n"
                                         "encodes only what it sees [0/1, the whole batch]")) +
               usageRow("--save-batch FILE.kbl", _("write the batch (of this shard) to a batch list")) +
               usageRow("--no-encode", _("stop after adding (and saving); encode nothing")) +
               usageRow("--verbose", _("also show the codec libraries' own messages")) +
               usageRow("--help", _("show this text")) + usageRow("--version", _("show the version of the program")) +
               "\n" +
               _("While encoding, Ctrl-C (or SIGTERM) stops the session as Stop Encode does: the\n"
                 "running movie ends with a shorter, well-formed file (an earlier file of its name\n"
                 "is kept instead). A second Ctrl-C quits at once and removes the running movie's\n"
                 "unfinished file.\n"
                 "\n"
                 "Exit status: 0 every movie encoded; 1 a movie failed or was refused, or the\n"
                 "session was stopped; 2 wrong usage; 130 quit at once (a second Ctrl-C).\n"
                 "\n"
                 "Example:\n")
                   .utf8_string() +
               "  kilnenc --bitrate 3000 --quality best ~/Films/holiday.mp4 ~/Films/clips/\n";
    }();
    return usage;
}

// Lays the options given over those a job has already; the rest keep the job's values. Each test
// asks whether an option was given, not whether its value is non-zero, so a given 0 counts as
// well.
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
    // Giving a size is what turns rescaling on. An algorithm given alone is stored below but
    // leaves `rescale` as the job had it.
    if (rescaleWidth && rescaleHeight) {
        options.rescale = true;
        options.rescaleWidth = *rescaleWidth;
        options.rescaleHeight = *rescaleHeight;
    }
    if (rescaleAlg)
        options.rescaleAlg = *rescaleAlg;
}

// On false, `error` holds the message and `options` keeps what was read before the wrong argument,
// so the caller must not go on with it. An option given twice keeps its last value, while inputs
// add up in their order.
bool parseKilnencOptions(const std::vector<std::string>& arguments, KilnencOptions& options, std::string& error)
{
    // Set by "--": whatever follows is an input, so "-- -clip.mp4" names a file that starts with a
    // dash.
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // An empty name would mean the current folder; a name that is not
            // UTF-8 would become an empty one, or one that can't be turned
            // back into its bytes to open the file.
            if (arg.empty()) {
                error = fill(_("an empty file name is not an input"));
                return false;
            }
            if (!isWellFormedUtf8(arg)) {
                error = fill(_("the file name '%s' is not valid UTF-8: rename the file to encode it"), {arg});
                return false;
            }
            options.inputs.push_back(wxString::FromUTF8(arg));
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Doesn't return at once: the arguments after it are still checked, so "--help --bogus" is
        // an error.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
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
        // The first '=' splits, so a value may hold more of them: "--save-batch=a=b.kbl" gives
        // "a=b.kbl".
        const size_t equals = arg.find('=');
        if (equals != std::string::npos)
            name = arg.substr(0, equals);
        static const char* const kValued[] = {"--channels", "--sample-rate", "--audio-quality",     "--bitrate",
                                              "--quality",  "--rescale",     "--rescale-algorithm", "--importer",
                                              "--jobs",     "--shard",       "--save-batch"};
        // Checked before a value is taken, so that a mistyped option is reported as unknown and
        // not as one that needs a value.
        if (std::none_of(std::begin(kValued), std::end(kValued), [&](const char* known) { return name == known; })) {
            error = fill(_("unknown option %s"), {name});
            return false;
        }
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is the value even if it starts with a dash, as a negative
            // --audio-quality does. Moving `i` on keeps it from being read again as an option or
            // an input.
            value = arguments[++i];
        } else {
            error = fill(_("%s needs a value"), {arg});
            return false;
        }

        const OptionRanges& offered = optionRanges();
        int32_t number = 0;
        if (name == "--channels") {
            if (!parseOneOf(value, offered.channels, number)) {
                error = fill(_("--channels must be %s, not '%s'"), {choiceText(offered.channels).utf8_string(), value});
                return false;
            }
            options.channels = number;
        } else if (name == "--sample-rate") {
            if (!parseOneOf(value, offered.sampleRates, number)) {
                error = fill(_("--sample-rate must be %s, not '%s'"),
                             {choiceText(offered.sampleRates).utf8_string(), value});
                return false;
            }
            options.sampleRate = number;
        } else if (name == "--audio-quality") {
            char* end = nullptr;
            errno = 0;
            const double quality = std::strtod(value.c_str(), &end);
            // Within a rounding step of the ends: "-0.1" parses a hair below.
            const SteppedRange& range = offered.audioQuality;
            // The isfinite test is needed for "nan", which strtod accepts: it compares false with
            // both ends and would pass the range test.
            if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(quality) ||
                quality < range.lowest - 1e-9 || quality > range.highest + 1e-9) {
                error = fill(_("--audio-quality must be a number from %s, not '%s'"),
                             {rangeText(range).utf8_string(), value});
                return false;
            }
            options.audioQuality = static_cast<float>(quality);
        } else if (name == "--bitrate") {
            if (!parseInt(value, offered.bitrate, number)) {
                error = fill(_("--bitrate must be a whole number of kbit/s from %s, not '%s'"),
                             {rangeText(offered.bitrate).utf8_string(), value});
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
                error = fill(_("--quality must be fast, balanced or best, not '%s'"), {value});
                return false;
            }
        } else if (name == "--rescale") {
            // "640x480" splits into "640" and "480". With a second x, as in "640x480x2", the
            // height part is "480x2", which parseInt refuses; a side left empty is refused as
            // well.
            const size_t x = value.find_first_of("xX");
            int32_t width = 0;
            int32_t height = 0;
            if (x == std::string::npos || !parseInt(value.substr(0, x), offered.rescaleSide, width) ||
                !parseInt(value.substr(x + 1), offered.rescaleSide, height)) {
                error = fill(_("--rescale must be WIDTHxHEIGHT, each from %s, not '%s'"),
                             {rangeText(offered.rescaleSide).utf8_string(), value});
                return false;
            }
            // Both sides are set together, and only once both are good: applyTo needs the pair.
            options.rescaleWidth = width;
            options.rescaleHeight = height;
        } else if (name == "--rescale-algorithm") {
            const std::string wanted = normalisedName(value);
            // An optional keeps "no such name" apart from every code, whatever its number.
            std::optional<int32_t> found;
            for (int32_t code : rescaleAlgCodes())
                if (normalisedName(rescaleAlgToName(code).utf8_string()) == wanted)
                    found = code;
            if (!found) {
                error = fill(_("unknown --rescale-algorithm '%s' (see --help)"), {value});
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
                error = fill(_("--importer must be directshow or quicktime, not '%s'"), {value});
                return false;
            }
        } else if (name == "--jobs") {
            // kJobs gives the bounds here, in the message and in the help.
            if (!parseInt(value, kJobs, number)) {
                error = fill(_("--jobs must be a whole number of movies from %s, not '%s'"),
                             {rangeText(kJobs).utf8_string(), value});
                return false;
            }
            options.jobs = number;
        } else if (name == "--shard") {
            if (!parseShard(value, options.shard)) {
                error = fill(_("--shard must be I/N with 0 <= I < N, as 0/4 or 3/4, not '%s'"), {value});
                return false;
            }
        } else if (name == "--save-batch") {
            // An empty saveBatch stands for "not asked for", both in the check after the loop and
            // in the main program, so an empty name would silently save nothing.
            if (value.empty()) {
                error = fill(_("--save-batch needs a file name"));
                return false;
            }
            // FromUTF8 gives an empty string for malformed bytes, which would again read as no
            // batch to save.
            if (!isWellFormedUtf8(value)) {
                error = fill(_("the --save-batch name '%s' is not valid UTF-8: choose another name"), {value});
                return false;
            }
            options.saveBatch = wxString::FromUTF8(value);
        } else {
            // Reached only by a name that is in kValued but has no branch above: a new option with
            // a value needs both.
            error = fill(_("unknown option %s"), {name});
            return false;
        }
    }
    // These checks wait for the end of the loop because options and inputs may come in any order,
    // with --save-batch after --no-encode for instance. --help and --version need neither an input
    // nor a batch to save.
    if (!options.help && !options.version && options.inputs.empty()) {
        error = fill(_("no input given"));
        return false;
    }
    if (options.noEncode && options.saveBatch.empty() && !options.help && !options.version) {
        // Harmless, but almost certainly not what was meant.
        error = fill(_("--no-encode without --save-batch would do nothing"));
        return false;
    }
    return true;
}
