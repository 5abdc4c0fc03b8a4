// kvcinfo: shows what a Kiln movie file (.kvc) holds, validates it, and
// extracts its audio (Ogg) and video (IVF).
//
//   kvcinfo [--json] [--extract DIR [--force]] FILE.kvc
//
// Exit status: 0 valid (and extracted, when asked), 1 invalid or not
// extracted (the reason on stderr), 2 wrong usage.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <json/json.h>
#include <wx/init.h>
#include <wx/translation.h>

#include "common/printable.h"
#include "compressor/kvcreader.h"
#include "core/translations.h"
#include "extractionfiles.h"
#include "kilnversion.h"

namespace {

// wxTRANSLATE only marks the text for the message catalogue and leaves it in English. The lookup
// has to wait for usage(), because this constant is set before main() has started the
// translations.
const char* const kUsage =
    wxTRANSLATE("Usage: kvcinfo [--json] [--extract DIR [--force]] FILE.kvc\n"
                "Shows the header, the tracks and the packets of a Kiln movie file and validates it.\n"
                "\n"
                "  --json         print everything as one JSON object\n"
                "  --extract DIR  after validating, write the audio track as DIR/NAME.ogg and the\n"
                "                 video as DIR/NAME.ivf (NAME: the file's name without .kvc);\n"
                "                 DIR is created when missing. Both files are written under\n"
                "                 hidden names and take theirs when both are complete; an\n"
                "                 extraction that fails leaves neither. A file of either name\n"
                "                 that exists is left as it is and nothing is extracted\n"
                "  --force        with --extract, replace files of those names that exist (never\n"
                "                 a link, a folder or another file that is not a regular one,\n"
                "                 nor FILE.kvc itself)\n"
                "  --help         show this text\n"
                "  --version      show the version of the program\n"
                "\n"
                "File names are shown with control characters and bytes that are not UTF-8\n"
                "escaped (\\n, \\xHH), in the text and in the JSON.\n"
                "\n"
                "Exit status: 0 valid, 1 invalid or extraction failed, 2 wrong usage.\n");

// The usage text in the user's language.
std::string usage()
{
    return wxGetTranslation(kUsage).utf8_string();
}

// A message in the user's language with `name` put in place of its %s as it
// is, byte for byte (file names may be any bytes; they are made printable
// after).
std::string withName(const wxString& format, const std::string& name)
{
    // Only the first %s is replaced, and a format without one comes back unchanged. For example
    // "unknown option %s" with the name "--bogus" gives "unknown option --bogus". The name is
    // joined as a std::string, since a conversion to wxString could lose bytes that are not UTF-8.
    const std::string text = format.utf8_string();
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.substr(0, at) + name + text.substr(at + 2);
}

// What the command line asked for. An empty `file` means that none was given, while `extract` has
// its own flag beside extractDir for the later tests.
struct Options {
    bool json = false;
    bool help = false;
    bool version = false;
    std::string extractDir;
    bool extract = false;
    bool force = false;
    std::string file;
};

// Returns false on a usage error, with the reason in `error`.
bool parseArguments(int argc, char** argv, Options& options, std::string& error)
{
    // Set by "--": every later argument is then a file name, so a movie whose name begins with a
    // dash can still be given.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            options.help = true;
        } else if (!optionsEnded && arg == "--version") {
            options.version = true;
        } else if (!optionsEnded && arg == "--json") {
            options.json = true;
        } else if (!optionsEnded && arg == "--extract") {
            // The next argument is taken as the directory whatever it looks like, so "--extract
            // --json" names a folder "--json". An empty one is refused here, and the ++i below
            // keeps the directory from being read again as the movie's name.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = _("--extract needs a directory").utf8_string();
                return false;
            }
            options.extract = true;
            options.extractDir = argv[++i];
        } else if (!optionsEnded && arg == "--force") {
            // Only noted here. Whether --extract is there too is tested after the loop, so the two
            // options may come in either order.
            options.force = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            error = withName(_("unknown option %s"), arg);
            return false;
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            error = _("only one file at a time").utf8_string();
            return false;
        }
    }
    // --help and --version are answered without reading a movie, so they need no file.
    if (!options.help && !options.version && options.file.empty()) {
        error = _("no file given").utf8_string();
        return false;
    }
    if (options.force && !options.extract) {
        error = _("--force goes with --extract").utf8_string();
        return false;
    }
    return true;
}

// A fixed-size text field of the file (up to its NUL unless `whole`), with
// anything but printable ASCII shown as \xNN: damaged files must not put
// control bytes on the terminal or invalid UTF-8 into the JSON.
std::string fixedString(const char* text, size_t size, bool whole = false)
{
    std::string result;
    for (size_t i = 0; i < size && (whole || text[i] != '\0'); ++i) {
        // Without the cast a byte such as 0xE9 would be negative where char is signed, would be
        // widened to an int and printed as FFFFFFE9. As unsigned it gives E9, and the escape takes
        // four characters and the NUL, well within the buffer.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped as well (\x5C), so that a backslash in the result always begins
        // an escape and the field's bytes can be told from the text.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            result += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            result += escaped;
        }
    }
    return result;
}

std::string seconds100ns(int64_t value)
{
    char buffer[64];
    // A second has ten million units of 100 ns: 15000000 gives "1.500 s".
    std::snprintf(buffer, sizeof buffer, "%.3f s", static_cast<double>(value) / 1e7);
    return buffer;
}

Json::Value u64(uint64_t value)
{
    // The cast names jsoncpp's own 64-bit type, so the constructor is chosen without ambiguity
    // whichever built-in type uint64_t stands for on the platform.
    return Json::Value(static_cast<Json::UInt64>(value));
}
Json::Value i64(int64_t value)
{
    return Json::Value(static_cast<Json::Int64>(value));
}

// Builds the object that --json prints. Values that are not known are written as null and their
// keys stay, so a script can look them up for a damaged file too. The exception is "extracted",
// which is there only when `extracted` is not null; main() passes it only after an extraction that
// succeeded.
Json::Value toJson(const KvcInfo& info, const KvcExtracted* extracted)
{
    Json::Value root(Json::objectValue);
    root["file"] = printable(info.path);
    root["file_size"] = u64(info.fileSize);
    root["valid"] = info.valid;
    if (info.valid) {
        root["error"] = Json::Value(Json::nullValue);
    } else {
        Json::Value error(Json::objectValue);
        error["kind"] = kvcErrorName(info.error);
        error["message"] = printable(info.message);
        // The reader marks a place it can't give with a negative number, which becomes null. Zero
        // is a real offset and a real packet index, so it is kept.
        error["offset"] = info.errorOffset >= 0 ? i64(info.errorOffset) : Json::Value(Json::nullValue);
        error["packet"] = info.errorPacket >= 0 ? i64(info.errorPacket) : Json::Value(Json::nullValue);
        root["error"] = error;
    }
    // Decided by headerRead and not by `valid`: a header that was read is shown even when the file
    // is refused, since its values help to find out why.
    if (info.headerRead) {
        const kiln_file_header& h = info.header;
        Json::Value header(Json::objectValue);
        // The magic is two fields of four bytes with no NUL to end them. Both are taken whole, so
        // a NUL inside a damaged magic shows as \x00 and doesn't cut it short.
        header["magic"] = fixedString(h.magic1, 4, true) + fixedString(h.magic2, 4, true);
        header["version"] = h.version;
        header["frame_rate_num"] = h.frame_rate_num;
        header["frame_rate_den"] = h.frame_rate_den;
        header["timebase_num"] = h.timebase_num;
        header["timebase_den"] = h.timebase_den;
        header["target_bitrate"] = h.target_bitrate;
        header["duration_100ns"] = i64(h.duration_100ns);
        header["audio_track_count"] = h.audio_track_count;
        header["caption_track_count"] = h.caption_track_count;
        header["video_track_count"] = h.video_track_count;
        header["max_packet_size"] = h.max_packet_size;
        header["audio_channels"] = h.audio_channels;
        header["audio_sample_rate"] = h.audio_sample_rate;
        header["coded_width"] = h.coded_width;
        header["coded_height"] = h.coded_height;
        root["header"] = header;
    } else {
        root["header"] = Json::Value(Json::nullValue);
    }

    // Made as an array from the start: a movie without audio then gives [] and not null. The
    // caption and video lists below do the same.
    Json::Value audio(Json::arrayValue);
    for (const KvcAudioTrack& t : info.audioTracks) {
        Json::Value track(Json::objectValue);
        track["offset"] = u64(t.offset);
        // The size of the field bounds the reading, because a name that fills it, or a damaged
        // one, may have no NUL.
        track["name"] = fixedString(t.header.name, sizeof t.header.name);
        track["channels"] = t.header.channels;
        track["sample_rate"] = t.header.sample_rate;
        track["bits_per_sample"] = t.header.bits_per_sample;
        track["data_offset"] = u64(t.dataOffset);
        track["data_size"] = t.dataSize;
        audio.append(track);
    }
    root["audio_tracks"] = audio;

    Json::Value captions(Json::arrayValue);
    for (const KvcCaptionTrack& t : info.captionTracks) {
        Json::Value track(Json::objectValue);
        track["offset"] = u64(t.offset);
        captions.append(track);
    }
    root["caption_tracks"] = captions;

    Json::Value video(Json::arrayValue);
    for (const KvcVideoTrack& t : info.videoTracks) {
        Json::Value track(Json::objectValue);
        track["offset"] = u64(t.offset);
        track["name"] = fixedString(t.header.name, sizeof t.header.name);
        track["width"] = t.header.width;
        track["height"] = t.header.height;
        track["timebase_num"] = t.header.timebase_num;
        track["timebase_den"] = t.header.timebase_den;
        track["target_bitrate"] = t.header.target_bitrate;
        video.append(track);
    }
    root["video_tracks"] = video;

    // Written for invalid files too: the numbers then cover the packets read before the problem.
    const KvcPacketSummary& p = info.packets;
    Json::Value packets(Json::objectValue);
    packets["count"] = u64(p.count);
    packets["key_frames"] = u64(p.keyCount);
    packets["largest_payload"] = p.largestPayload;
    packets["total_payload"] = u64(p.totalPayload);
    packets["first_pts"] = i64(p.firstPts);
    packets["last_pts"] = i64(p.lastPts);
    packets["max_key_interval"] = u64(p.maxKeyInterval);
    packets["first_offset"] = u64(p.firstOffset);
    // Zero would look like a place in the file, so a missing end marker gives null.
    packets["end_marker_offset"] = p.endMarker ? u64(p.endMarkerOffset) : Json::Value(Json::nullValue);
    root["packets"] = packets;

    if (extracted) {
        Json::Value out(Json::objectValue);
        Json::Value audioFiles(Json::arrayValue);
        for (const std::string& file : extracted->audioFiles)
            audioFiles.append(printable(file));
        out["audio"] = audioFiles;
        // An empty path means that no video file was written, as for a movie without a video
        // track.
        out["video"] =
            extracted->videoFile.empty() ? Json::Value(Json::nullValue) : Json::Value(printable(extracted->videoFile));
        out["video_frames"] = u64(extracted->videoFrames);
        out["ivf_width"] = extracted->ivfWidth;
        out["ivf_height"] = extracted->ivfHeight;
        root["extracted"] = out;
    }
    return root;
}

// Prints what toJson() reports, laid out for reading. Numbers go out as they are, while text taken
// from the file passes through fixedString() and paths and messages through printable(), so no
// control bytes reach the terminal.
void printText(const KvcInfo& info, std::ostream& out)
{
    out << "File: " << printable(info.path) << " (" << info.fileSize << " bytes)\n";
    if (!info.headerRead) {
        out << "Header: not read\n";
    } else {
        const kiln_file_header& h = info.header;
        out << "Header:\n"
            << "  magic            \"" << fixedString(h.magic1, 4, true) << "\" \"" << fixedString(h.magic2, 4, true)
            << "\"\n"
            << "  version          " << h.version << "\n"
            << "  frame rate       " << h.frame_rate_num << "/" << h.frame_rate_den << "\n"
            << "  time base        " << h.timebase_num << "/" << h.timebase_den << "\n"
            << "  target bitrate   " << h.target_bitrate << " kbit/s\n"
            << "  duration         " << seconds100ns(h.duration_100ns) << " (" << h.duration_100ns << " x 100 ns)\n"
            << "  tracks           " << h.audio_track_count << " audio, " << h.caption_track_count << " caption, "
            << h.video_track_count << " video\n"
            << "  largest payload  " << h.max_packet_size << " bytes\n"
            << "  audio format     " << h.audio_channels << " channels, " << h.audio_sample_rate << " Hz\n"
            << "  coded size       " << h.coded_width << "x" << h.coded_height << "\n";
    }
    for (size_t i = 0; i < info.audioTracks.size(); ++i) {
        const KvcAudioTrack& t = info.audioTracks[i];
        out << "Audio track " << i << " (offset " << t.offset << "):\n"
            << "  name             \"" << fixedString(t.header.name, sizeof t.header.name) << "\"\n"
            << "  format           " << t.header.channels << " channels, " << t.header.sample_rate << " Hz, "
            << t.header.bits_per_sample << " bits per sample\n"
            << "  data             " << t.dataSize << " bytes of Ogg at offset " << t.dataOffset << "\n";
    }
    for (size_t i = 0; i < info.captionTracks.size(); ++i)
        out << "Caption track " << i << " (offset " << info.captionTracks[i].offset << ")\n";
    for (size_t i = 0; i < info.videoTracks.size(); ++i) {
        const KvcVideoTrack& t = info.videoTracks[i];
        out << "Video track " << i << " (offset " << t.offset << "):\n"
            << "  name             \"" << fixedString(t.header.name, sizeof t.header.name) << "\"\n"
            << "  picture size     " << t.header.width << "x" << t.header.height << "\n"
            << "  time base        " << t.header.timebase_num << "/" << t.header.timebase_den << "\n"
            << "  target bitrate   " << t.header.target_bitrate << " kbit/s\n";
    }
    // With a wrong magic or version the header is still shown above, as it tells what was found,
    // but the packet section is left out. For other problems it is printed and marked as
    // incomplete.
    if (info.headerRead && info.error != KvcError::BadMagic && info.error != KvcError::BadVersion) {
        const KvcPacketSummary& p = info.packets;
        out << "Packets" << (info.valid ? "" : " (read before the problem)") << ":\n"
            << "  count            " << p.count << " (" << p.keyCount << " key frames)\n"
            << "  largest payload  " << p.largestPayload << " bytes\n"
            << "  total payload    " << p.totalPayload << " bytes\n";
        // Without a packet there is no first or last time stamp to show.
        if (p.count > 0)
            out << "  time stamps      " << p.firstPts << " to " << p.lastPts << " x 100 ns ("
                << seconds100ns(p.firstPts) << " to " << seconds100ns(p.lastPts) << ")\n";
        out << "  key interval     at most " << p.maxKeyInterval << " packets\n";
        if (p.endMarker)
            out << "  end marker       at offset " << p.endMarkerOffset << "\n";
    }
    // The verdict comes last, after everything that could be read; for an invalid file the reason
    // follows it.
    out << "Valid: " << (info.valid ? "yes" : "no") << "\n";
    if (!info.valid)
        out << "Problem: " << printable(info.message) << "\n";
}

// The folders that `directory` needs made, the deepest first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    // Walks from the folder up to the first one that exists. With only "a" there, "a/b/c" gives
    // "a/b/c" and then "a/b". A relative path ends at the empty path and an absolute one at the
    // root, which is its own parent; both end the loop.
    for (std::filesystem::path folder = directory.lexically_normal(); !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        // symlink_status doesn't follow links, so a dangling link counts as present. Any answer
        // but not_found ends the walk, a folder that can't be looked at included: what isn't known
        // to be missing must not be listed, because extractFiles() removes what is listed.
        if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found)
            break;
        // A path that ends in a slash has an empty last part: "new/" comes first and its parent
        // "new" after it. Skipping the former lists the folder once.
        if (!folder.filename().empty())
            missing.push_back(folder);
    }
    return missing;
}

// Extracts the streams of the valid file into options.extractDir. Empty, or
// why nothing was extracted; then nothing this run wrote is left, the
// folders it made included.
std::string extractFiles(const KvcReader& reader, const Options& options, KvcExtracted& extracted)
{
    // Has to be found out before create_directories() below, after which the new folders can't be
    // told from those that were there.
    const std::vector<std::filesystem::path> made = missingFolders(options.extractDir);
    // The lambda bounds the life of `files`: its destructor removes the hidden files on every
    // return, before the folders are removed below. With `files` still alive, the hidden files
    // would keep those folders from being empty.
    const std::string error = [&]() -> std::string {
        // Every file is checked before anything is written.
        ExtractionFiles files(options.extractDir, options.file, options.force);
        // Goes through every name before the folder is made, so a refusal over the second file
        // leaves neither the first file nor a new folder.
        for (const std::string& name : reader.extractedNames()) {
            const std::string refusal = files.check(name);
            if (!refusal.empty())
                return refusal;
        }
        std::error_code ec;
        // The returned bool is not used, because it is false for a folder that exists already as
        // well; only `ec` tells a failure.
        std::filesystem::create_directories(options.extractDir, ec);
        if (ec)
            return "cannot create " + options.extractDir + ": " + ec.message();
        std::string message;
        return reader.extract(files, &extracted, &message) == KvcError::None ? "" : message;
    }();
    if (!error.empty()) {
        std::error_code ec;
        // The deepest folder goes first, which empties its parent for the next step. Errors are
        // passed over: a folder into which something else was put meanwhile stays, and the reason
        // reported is still that of the extraction.
        for (const std::filesystem::path& folder : made)
            std::filesystem::remove(folder, ec); // only while empty
    }
    return error;
}

} // namespace

int main(int argc, char** argv)
{
    // The toolkit's base for the messages in the user's language (the
    // environment's).
    wxInitializer initializer;
    // Without the toolkit the program goes on, with its messages in English. Started before the
    // arguments are parsed, since usage errors are translated too.
    if (initializer.IsOk())
        startTranslations();

    Options options;
    std::string usageError;
    if (!parseArguments(argc, argv, options, usageError)) {
        // The usage text goes to stderr here and to stdout for --help, so that a script reading
        // stdout gets only what it asked for.
        std::cerr << "kvcinfo: " << printable(usageError) << "\n" << usage();
        return 2;
    }
    // Tested before --version, so --help wins when both are given. Both return before any file is
    // opened.
    if (options.help) {
        std::cout << usage();
        return 0;
    }
    if (options.version) {
        std::cout << "kvcinfo (Kiln Encoder) " KILN_VERSION "\n";
        return 0;
    }
    // A write into a pipe nobody reads or past the file size limit fails
    // with its error, and a failed extraction leaves nothing behind.
    std::signal(SIGPIPE, SIG_IGN);
    // By default this signal ends the process without running destructors, which would leave the
    // hidden files in the folder. Ignored, it turns into an EFBIG error from the write, which
    // travels back through extractFiles() like any other.
    std::signal(SIGXFSZ, SIG_IGN);

    KvcReader reader;
    // A failed inspect() still fills in info() with what it read, and the report below prints
    // that. The problem itself also goes to stderr, so it is seen when stdout is sent elsewhere.
    const bool valid = reader.inspect(options.file) == KvcError::None;
    const KvcInfo& info = reader.info();
    if (!valid)
        std::cerr << "kvcinfo: " << printable(options.file) << ": " << _("invalid: ").utf8_string()
                  << printable(info.message) << "\n";

    KvcExtracted extracted;
    bool extractedOk = false;
    std::string extractError;
    // Only a movie that passed inspect() is extracted. For an invalid one extractError stays
    // empty, as the reason has been given above.
    if (valid && options.extract) {
        extractError = extractFiles(reader, options, extracted);
        extractedOk = extractError.empty();
        if (!extractedOk)
            std::cerr << "kvcinfo: " << printable(options.file) << ": " << _("not extracted: ").utf8_string()
                      << printable(extractError) << "\n";
    }

    if (options.json) {
        // The null pointer keeps files of a failed extraction out of the report, even when
        // extract() had begun to fill in `extracted`.
        Json::Value root = toJson(info, extractedOk ? &extracted : nullptr);
        // Its own key, beside "error" and not in it: the movie is valid, and "error" stays null.
        if (options.extract && valid && !extractedOk)
            root["extract_error"] = printable(extractError);
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "  ";
        // newStreamWriter() hands over ownership of the writer, so the unique_ptr has to delete
        // it.
        std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
        writer->write(root, &std::cout);
        std::cout << "\n";
    } else {
        printText(info, std::cout);
        if (extractedOk) {
            // Index i stands for the same track in audioFiles and in info.audioTracks. The name is
            // filled in after the numbers: Format() turns %%s into %s, which withName() then
            // replaces, so a percent sign in a file name is never read as a format.
            for (size_t i = 0; i < extracted.audioFiles.size(); ++i)
                // TRANSLATORS: %%s becomes the file name.
                std::cout << withName(wxString::Format(_("Wrote %%s (audio track %zu, %llu bytes of Ogg)\n"), i,
                                                       static_cast<unsigned long long>(info.audioTracks[i].dataSize)),
                                      printable(extracted.audioFiles[i]));
            if (!extracted.videoFile.empty())
                std::cout << withName(
                    wxString::Format(wxPLURAL("Wrote %%s (%llu VP8 frame, %dx%d)\n",
                                              "Wrote %%s (%llu VP8 frames, %dx%d)\n", extracted.videoFrames),
                                     static_cast<unsigned long long>(extracted.videoFrames),
                                     static_cast<int>(extracted.ivfWidth), static_cast<int>(extracted.ivfHeight)),
                    printable(extracted.videoFile));
            else
                std::cout << _("No video track: no IVF file written\n").utf8_string();
        }
    }
    std::cout.flush();
    // Extraction counts only when it was asked for: a valid movie without --extract gives 0, and
    // one that could not be extracted gives 1 although its report says that it is valid.
    if (!valid || (options.extract && !extractedOk))
        return 1;
    return 0;
}
