/*
 * Turns a batch of jobs into JSON text on disk and back. Saving builds a JSON tree job by job,
 * formats it, restores raw UTF-8 and CRLF line ends, then swaps the finished text in for the old
 * file. Loading checks the file in stages (file kind, bytes, UTF-8, JSON, job list), each with its
 * own result code, and hands jobs to the caller only when the whole list has been built. The
 * member and read helpers let fromJson walk a malformed document without checks of its own. The
 * remembered path changes only after a load or save succeeds.
 */
#include "core/batchlist.h"

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/writer.h>
#include <wx/debug.h>
#include <wx/strconv.h>

#include "core/outputfile.h"
#include "core/utf8.h"

namespace {

std::string toUtf8(const wxString& text)
{
    // The buffer may own the converted bytes, so they are copied out before it goes. Passing the
    // length keeps the text whole even if it holds a null character.
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// Reading a loaded document never throws: a value of the wrong type reads as
// absent (null), and null converts to 0, 0.0, false or an empty string.

const Json::Value& member(const Json::Value& object, const char* key)
{
    // A non-object is answered with the shared null value rather than indexed, since jsoncpp
    // throws on that. Null is no object either, so lookups can be chained: a missing parent makes
    // its children absent too. The singleton is static, so the returned reference stays valid.
    return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

// Counterpart of the one-element arrays toJson writes for the output options; an empty array reads
// like a missing one.
const Json::Value& firstElement(const Json::Value& array)
{
    return array.isArray() && !array.empty() ? array[0] : Json::Value::nullSingleton();
}

int32_t readInt(const Json::Value& value)
{
    // The convertibility test includes the range, so asInt can't throw: 3000000000 doesn't fit and
    // reads as 0, while 2.9 is cut to 2. Text such as "48000" is not converted and also reads as
    // 0.
    return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

uint32_t readUInt(const Json::Value& value)
{
    // Negative numbers are out of range here and read as 0 instead of wrapping round.
    return value.isConvertibleTo(Json::uintValue) ? value.asUInt() : 0;
}

double readReal(const Json::Value& value)
{
    return value.isConvertibleTo(Json::realValue) ? value.asDouble() : 0.0;
}

float readFloat(const Json::Value& value)
{
    const double real = readReal(value);
    // Casting a double beyond float's range is undefined, so the range is tested first: 1e39 reads
    // as 0. NaN fails both comparisons and ends as 0 too.
    return real >= -FLT_MAX && real <= FLT_MAX ? static_cast<float>(real) : 0.0f;
}

bool readBool(const Json::Value& value)
{
    // Numbers count as well: 0 is false and 1 is true. Text, even "true", reads as false.
    return value.isConvertibleTo(Json::booleanValue) && value.asBool();
}

// A string that is not UTF-8 once its escapes are decoded (a lone surrogate
// written as "\udc00") reads as absent.
wxString readString(const Json::Value& value)
{
    if (!value.isString())
        return wxString();
    // The begin and end pair keeps strings with an embedded null character whole, which a plain C
    // string would cut short.
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    const size_t size = static_cast<size_t>(end - begin);
    // The check load makes on the raw file can't catch this case: an escape is plain ASCII until
    // the parser decodes it.
    if (!isWellFormedUtf8(begin, size))
        return wxString();
    return wxString::FromUTF8(begin, size);
}

// Reads exactly four hex digits starting at `at`. On false, `value` may hold a partial number, so
// callers must use it only after true.
bool parseHex4(const std::string& text, size_t at, unsigned& value)
{
    if (at + 4 > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Each digit shifts the earlier ones up four bits: "00e9" runs 0, 0, 14, 233.
        value = value * 16 + digit;
    }
    return true;
}

// Needs cp >= 0x80: there is no one-byte branch, as the caller copies ASCII escapes through
// unchanged. The branches write the lead byte and any middle bytes, the last line the final six
// bits. U+00E9 gives 0xC3 (0xC0 | 3), then 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The writer escapes every character outside ASCII as \uXXXX (a surrogate
// pair above the BMP); batch list files keep them as raw UTF-8. Escapes of
// control characters, quotes and backslashes stay as they are.
std::string unescapeNonAscii(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A backslash that ends the text has nothing to pair with and is copied like any other
        // character.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        unsigned cp = 0;
        if (text[i + 1] != 'u' || !parseHex4(text, i + 2, cp)) {
            out.append(text, i, 2); // a two-character escape such as \\ or \"
            i += 2;
            continue;
        }
        // Six characters, the backslash, the u and four digits, make one escape; a valid pair
        // extends this to twelve.
        size_t next = i + 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (next + 1 < text.size() && text[next] == '\\' && text[next + 1] == 'u' &&
                parseHex4(text, next + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                next += 6;
            } else {
                cp = 0; // a lone surrogate stays escaped
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0;
        }
        // A cp of 0 doubles as the mark for "keep as written", so lone surrogates take the same
        // path as ASCII control escapes and are copied from the source text. Decoding a control
        // escape would put a bare control character inside a JSON string.
        if (cp >= 0x80)
            appendUtf8(out, cp);
        else
            out.append(text, i, next - i);
        i = next;
    }
    return out;
}

// Only line ends of the layout are affected: a newline inside a string value is still the two
// characters \n at this point, so the data doesn't change.
std::string withCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Json::Reader and Json::StyledWriter are flagged as deprecated by newer
// jsoncpp releases; they give the file format its exact layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string styledText(const Json::Value& root)
{
    Json::StyledWriter writer;
    return writer.write(root);
}

// False when the text is not JSON. The reader throws when nesting runs too
// deep; that counts as not JSON as well.
bool parseJson(const std::string& text, Json::Value& root)
{
    try {
        Json::Reader reader;
        // The bounds are passed as pointers, so the length comes from the string and not from a
        // terminator.
        return reader.parse(text.data(), text.data() + text.size(), root);
    } catch (const std::exception&) {
        return false;
    }
}

#pragma GCC diagnostic pop

} // namespace

// Works in two phases: everything that can fail happens on local objects, and `jobs` is touched
// only afterwards. That is how a nonzero result leaves the caller's list unchanged.
int BatchList::load(const wxString& path, std::vector<batchJob*>& jobs)
{
    // Opening a FIFO, socket or device would wait for a writer that may
    // never come: those are not lists.
    struct stat status;
    // When stat itself fails, as for a missing file, the code falls through and the open below
    // reports it.
    if (::stat(toUtf8(path).c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return -1;
    std::ifstream file(toUtf8(path), std::ios::in | std::ios::binary);
    if (!file.is_open())
        return -1;

    std::string text;
    char buffer[16384];
    // The last block is usually short, which makes read fail although bytes arrived, hence the
    // gcount test. A file of 40000 bytes comes as 16384, 16384 and 7232; the next read delivers
    // nothing and ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        text.append(buffer, static_cast<size_t>(file.gcount()));
    // Reaching the end sets only the eof and fail bits; the bad bit means a real read error, so a
    // truncated text isn't parsed.
    if (file.bad())
        return -2;
    file.close();

    // Accept a byte-order mark, as an editor may have added one.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (!isWellFormedUtf8(text.data(), text.size()))
        return -2;

    Json::Value root;
    if (!parseJson(text, root))
        return -3;

    // A reference into `root`, which must outlive it. A root that isn't an object gives null here
    // and so -4; an empty array is a valid list and adds nothing.
    const Json::Value& list = member(root, "jobs");
    if (!list.isArray())
        return -4;

    std::vector<std::unique_ptr<batchJob>> loaded;
    try {
        loaded.reserve(list.size());
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            // Owned by a unique_ptr from the start, so an exception on a later job frees the ones
            // already built.
            std::unique_ptr<batchJob> job(newBatchJob());
            fromJson(list[i], job.get());
            loaded.push_back(std::move(job));
        }
        // Reserving inside the try moves the only allocation of the hand-over to where failure can
        // still be reported; the push_back calls below then can't throw between release and
        // storing.
        jobs.reserve(jobs.size() + loaded.size());
    } catch (const std::exception&) {
        return -3;
    }
    for (auto& job : loaded)
        jobs.push_back(job.release());

    m_path = path;
    return 0;
}

namespace {

// Writes `text` to `path` through a temporary file in the same directory that
// replaces the old file only once it is complete, so a failed save (a full
// disk) leaves the previous batch list as it was. Returns 0, -1 when the
// file can't be created, -2 when writing fails.
int replaceFile(const std::string& path, const std::string& text)
{
    // Write where a link points, keeping the link.
    std::string target = path;
    // realpath fails for a file that doesn't exist yet, and the path is then used as given. The
    // result is allocated with malloc, hence free.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        free(resolved);
    }
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return -1;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe can't be replaced: write to it as it is.
        std::ofstream file(target, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!file.is_open())
            return -1;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before testing, because buffered bytes may fail only when they are flushed here.
        file.close();
        return file.fail() ? -2 : 0;
    }

    // Kept beside the target because rename can't cross file systems. mkstemp overwrites the six
    // X's in this string, so it holds the real name afterwards.
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return -1;
    // A program that quits at once while this is written removes it.
    const int tracked = keepTrackOfUnfinishedFile(temporary);
    // mkstemp makes the file private; give it the old file's permissions, or
    // those of a newly created file.
    mode_t mode = existing.st_mode & 07777;
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // file gets 0666 & ~022 = 0644.
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);

    bool ok = true;
    // write may accept only part of the data, so the loop resumes at the offset reached. An
    // interrupted call is retried; a result of 0 counts as failure, or the loop might never end.
    for (size_t written = 0; ok && written < text.size();) {
        const ssize_t result = write(fd, text.data() + written, text.size() - written);
        if (result > 0)
            written += static_cast<size_t>(result);
        else if (!(result < 0 && errno == EINTR))
            ok = false;
    }
    // Flushed before the rename, so the final name isn't given to data still waiting to reach the
    // disk. `ok` stands last here and in the next line so that both calls run even after a failed
    // write.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // rename is tried only when everything before it succeeded; otherwise the temporary file is
    // removed and the target remains untouched.
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        letGoUnfinishedFile(tracked);
        return -2;
    }
    letGoUnfinishedFile(tracked);
    return 0;
}

} // namespace

// The whole text is built in memory before the file is touched.
int BatchList::save(const wxString& path, const std::vector<batchJob*>& jobs)
{
    Json::Value list(Json::arrayValue);
    for (const batchJob* job : jobs) {
        Json::Value object(Json::objectValue);
        toJson(job, object);
        list.append(object);
    }
    Json::Value root(Json::objectValue);
    root["jobs"] = list;

    const std::string text = withCrLf(unescapeNonAscii(styledText(root)));
    const int result = replaceFile(toUtf8(path), text);
    if (result != 0)
        return result;

    m_path = path;
    return 0;
}

void BatchList::toJson(const batchJob* job, Json::Value& object)
{
    wxCHECK_RET(job != nullptr, "job != nullptr");
    wxCHECK_RET(job->info && job->options, "job->info && job->options");

    const ffmpegMovieInfo& info = *job->info;
    object["i_duration"] = info.duration;
    // The 64-bit size is split into two 32-bit halves: 5000000000 is stored as high 1 and low
    // 705032704, since 1 * 4294967296 + 705032704 gives it back.
    object["i_size_hi"] = static_cast<Json::UInt>(info.size >> 32);
    object["i_size_lo"] = static_cast<Json::UInt>(info.size & 0xFFFFFFFFu);
    object["i_path"] = toUtf8(info.path);

    Json::Value audioTracks(Json::arrayValue);
    for (const audioTrackInfo& track : info.audioTracks) {
        Json::Value entry(Json::objectValue);
        entry["i_at_channels"] = track.channels;
        entry["i_at_sampleRate"] = track.sampleRate;
        entry["i_at_name"] = toUtf8(track.name);
        entry["i_at_type"] = toUtf8(track.type);
        audioTracks.append(entry);
    }
    object["i_at"] = audioTracks;

    Json::Value videoTracks(Json::arrayValue);
    for (const videoTrackInfo& track : info.videoTracks) {
        Json::Value entry(Json::objectValue);
        entry["i_vt_width"] = track.width;
        entry["i_vt_height"] = track.height;
        entry["i_vt_frameRateNum"] = track.frameRateNum;
        entry["i_vt_frameRateDen"] = track.frameRateDen;
        entry["i_vt_name"] = toUtf8(track.name);
        entry["i_vt_type"] = toUtf8(track.type);
        videoTracks.append(entry);
    }
    object["i_vt"] = videoTracks;

    const encodeOptions& options = *job->options;
    object["o_path"] = toUtf8(options.path);

    Json::Value audio(Json::objectValue);
    audio["o_at_channels"] = options.channels;
    audio["o_at_sampleRate"] = options.sampleRate;
    // Widening float to double is exact; readFloat narrows it again on loading.
    audio["o_at_audioQuality"] = static_cast<double>(options.audioQuality);
    Json::Value audioOptions(Json::arrayValue);
    // The options sit in an array of one element, matching the track lists in shape; fromJson
    // reads element 0 only.
    audioOptions.append(audio);
    object["o_at"] = audioOptions;

    Json::Value video(Json::objectValue);
    video["o_vt_bitrate"] = options.bitrate;
    video["o_vt_quality"] = options.quality;
    video["o_vt_rescale"] = options.rescale;
    video["o_vt_rescaleAlg"] = options.rescaleAlg;
    video["o_vt_rescaleWidth"] = options.rescaleWidth;
    video["o_vt_rescaleHeight"] = options.rescaleHeight;
    Json::Value videoOptions(Json::arrayValue);
    videoOptions.append(video);
    object["o_vt"] = videoOptions;
}

void BatchList::fromJson(const Json::Value& object, batchJob* job)
{
    wxCHECK_RET(job != nullptr, "job != nullptr");
    wxCHECK_RET(job->info && job->options, "job->info && job->options");

    // Tracks are appended to what the record holds, so the job must be fresh: filling one twice
    // would double its tracks.
    ffmpegMovieInfo& info = *job->info;
    info.duration = readReal(member(object, "i_duration"));
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    info.size =
        (static_cast<uint64_t>(readUInt(member(object, "i_size_hi"))) << 32) | readUInt(member(object, "i_size_lo"));
    info.path = readString(member(object, "i_path"));

    const Json::Value& audioTracks = member(object, "i_at");
    if (audioTracks.isArray()) {
        for (Json::ArrayIndex i = 0; i < audioTracks.size(); ++i) {
            // An entry that isn't an object still yields a track, with zeros and empty names, so
            // later tracks keep their positions.
            const Json::Value& entry = audioTracks[i];
            audioTrackInfo track;
            track.channels = readInt(member(entry, "i_at_channels"));
            track.sampleRate = readInt(member(entry, "i_at_sampleRate"));
            track.name = readString(member(entry, "i_at_name"));
            track.type = readString(member(entry, "i_at_type"));
            info.audioTracks.push_back(track);
        }
    }

    const Json::Value& videoTracks = member(object, "i_vt");
    if (videoTracks.isArray()) {
        for (Json::ArrayIndex i = 0; i < videoTracks.size(); ++i) {
            const Json::Value& entry = videoTracks[i];
            videoTrackInfo track;
            track.width = readInt(member(entry, "i_vt_width"));
            track.height = readInt(member(entry, "i_vt_height"));
            track.frameRateNum = readInt(member(entry, "i_vt_frameRateNum"));
            track.frameRateDen = readInt(member(entry, "i_vt_frameRateDen"));
            track.name = readString(member(entry, "i_vt_name"));
            track.type = readString(member(entry, "i_vt_type"));
            info.videoTracks.push_back(track);
        }
    }

    encodeOptions& options = *job->options;
    options.path = readString(member(object, "o_path"));

    // A missing or empty array gives null, and each option read from it then falls to zero instead
    // of keeping the value the new job came with.
    const Json::Value& audio = firstElement(member(object, "o_at"));
    options.channels = readInt(member(audio, "o_at_channels"));
    options.sampleRate = readInt(member(audio, "o_at_sampleRate"));
    options.audioQuality = readFloat(member(audio, "o_at_audioQuality"));

    const Json::Value& video = firstElement(member(object, "o_vt"));
    options.bitrate = readInt(member(video, "o_vt_bitrate"));
    options.quality = readInt(member(video, "o_vt_quality"));
    options.rescale = readBool(member(video, "o_vt_rescale"));
    options.rescaleAlg = readInt(member(video, "o_vt_rescaleAlg"));
    options.rescaleWidth = readInt(member(video, "o_vt_rescaleWidth"));
    options.rescaleHeight = readInt(member(video, "o_vt_rescaleHeight"));
}
