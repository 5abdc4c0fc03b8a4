// Fuzz target: the batch list loader. Each input is written as a .kbl file and
// loaded: it gives jobs or a result code, never an exception or a crash. A
// batch that loads is saved and loaded again and must come back the same, job
// for job and field for field. No single request for memory may be out of
// proportion to the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <wx/string.h>

#include "allocationwatch.h"
#include "core/batchlist.h"
#include "scratch.h"
#include "wxasserts.h"

namespace {

// Text becomes wide strings in memory (four bytes a character) and a list of
// pointers (eight bytes a job, a job taking at least two bytes of text).
constexpr size_t kBytesPerByteOfText = 8;

// Owns the jobs that a load appends as bare pointers and deletes them on every return from the
// target. Pass it by reference: a copy would hold the same pointers and delete each job twice.
struct Jobs {
    std::vector<batchJob*> list;
    ~Jobs()
    {
        for (batchJob* job : list)
            delete job;
    }
};

// Equality that also takes NaN for equal to NaN; only a NaN differs from itself, so a != a finds
// it. A plain == would report a NaN that came back as NaN as a change. Zero and minus zero count
// as the same.
bool same(double a, double b)
{
    return a == b || (a != a && b != b);
}

std::string text(const wxString& s)
{
    return s.utf8_string();
}

// Relies on loadChecked having run on both lists, since it follows the info and options pointers
// without testing them.
void checkSameJob(const batchJob& a, const batchJob& b, size_t index)
{
    const ffmpegMovieInfo& i = *a.info;
    const ffmpegMovieInfo& j = *b.info;
    // The track counts are compared here so that the loops below, bounded by the first record's
    // lists, can't index past the second's. Once ok is false neither loop goes on.
    bool ok = same(i.duration, j.duration) && i.size == j.size && i.path == j.path &&
              i.audioTracks.size() == j.audioTracks.size() && i.videoTracks.size() == j.videoTracks.size();
    for (size_t k = 0; ok && k < i.audioTracks.size(); ++k) {
        const audioTrackInfo& x = i.audioTracks[k];
        const audioTrackInfo& y = j.audioTracks[k];
        ok = x.channels == y.channels && x.sampleRate == y.sampleRate && x.name == y.name && x.type == y.type;
    }
    for (size_t k = 0; ok && k < i.videoTracks.size(); ++k) {
        const videoTrackInfo& x = i.videoTracks[k];
        const videoTrackInfo& y = j.videoTracks[k];
        ok = x.width == y.width && x.height == y.height && x.frameRateNum == y.frameRateNum &&
             x.frameRateDen == y.frameRateDen && x.name == y.name && x.type == y.type;
    }
    // %.17g tells any two different doubles apart, and %.9g below does the same for floats, so the
    // message shows even a change in the last bit.
    if (!ok)
        fuzzFault("job %zu: the movie record changed in a save and load (path '%s' / '%s', duration %.17g / %.17g, "
                  "size %llu / %llu, %zu / %zu audio and %zu / %zu video tracks)",
                  index, text(i.path).c_str(), text(j.path).c_str(), i.duration, j.duration,
                  static_cast<unsigned long long>(i.size), static_cast<unsigned long long>(j.size),
                  i.audioTracks.size(), j.audioTracks.size(), i.videoTracks.size(), j.videoTracks.size());

    const encodeOptions& o = *a.options;
    const encodeOptions& p = *b.options;
    if (!(o.path == p.path && o.channels == p.channels && o.sampleRate == p.sampleRate &&
          same(o.audioQuality, p.audioQuality) && o.bitrate == p.bitrate && o.quality == p.quality &&
          o.rescale == p.rescale && o.rescaleAlg == p.rescaleAlg && o.rescaleWidth == p.rescaleWidth &&
          o.rescaleHeight == p.rescaleHeight))
        fuzzFault("job %zu: the encode options changed in a save and load (path '%s' / '%s', quality %.9g / %.9g)",
                  index, text(o.path).c_str(), text(p.path).c_str(), o.audioQuality, p.audioQuality);
}

// Loads one file and checks what must hold after any load, whether it succeeded or not. Jobs must
// come in empty, because a failed load is required to leave it so.
int loadChecked(BatchList& list, const wxString& path, Jobs& jobs, size_t size)
{
    int result;
    {
        // The inner block ends the watch right after the load, so the checks below, which build
        // strings of their own, aren't counted.
        AllocationWatch watch;
        result = list.load(path, jobs.list);
        watch.record(size);
        // The bound grows with the file: a 100-byte list may ask for 8 * 100 + 65536 = 66336 bytes
        // in one request.
        if (watch.largest() > kBytesPerByteOfText * size + kSmallAllowance)
            fuzzFault("loading a %zu-byte batch list asked for %zu bytes at once", size, watch.largest());
    }
    // These four codes are all the target accepts; -1, for one, is a fault.
    if (result != 0 && result != -2 && result != -3 && result != -4)
        fuzzFault("load returned %d", result);
    // After a failure both the job list and the remembered path must be empty, even if the list
    // object was used before, as it is in the second load below.
    if (result != 0 && (!jobs.list.empty() || !list.getPath().empty()))
        fuzzFault("a failed load (%d) left %zu jobs or the path '%s'", result, jobs.list.size(),
                  text(list.getPath()).c_str());
    if (result == 0 && list.getPath() != path)
        fuzzFault("a load that succeeded did not remember its path");
    // The save and checkSameJob come after this and use the jobs, so a null pointer is caught here
    // with a message of its own.
    for (const batchJob* job : jobs.list)
        if (!job || !job->info || !job->options)
            fuzzFault("a loaded job without its records");
    return result;
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    failOnToolkitAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the names are built once per process; each input overwrites the files of the one
    // before.
    static const wxString input = wxString::FromUTF8(scratchDirectory() + "/batch.kbl");
    static const wxString again = wxString::FromUTF8(scratchDirectory() + "/again.kbl");
    if (!writeWholeFile(input.utf8_string(), data, size))
        fuzzFault("cannot write the input");

    BatchList list;
    Jobs jobs;
    // A refused input has passed its checks and ends here. Zero is also the value that lets
    // libFuzzer keep the input in its corpus.
    if (loadChecked(list, input, jobs, size) != 0)
        return 0;

    // Saving goes through a fresh object, so nothing held by the first one can take part in the
    // round trip.
    BatchList second;
    const int saved = second.save(again, jobs.list);
    if (saved != 0)
        fuzzFault("saving %zu loaded jobs failed with %d", jobs.list.size(), saved);
    std::vector<uint8_t> written;
    if (!readWholeFile(again.utf8_string(), written))
        fuzzFault("cannot read back the saved batch list");
    Jobs reloaded;
    // The memory bound now follows the size of the saved file, which can differ from the input's.
    const int result = loadChecked(second, again, reloaded, written.size());
    if (result != 0)
        fuzzFault("a saved batch list does not load: %d", result);
    // Must come before the loop, which indexes both lists by the first one's length.
    if (reloaded.list.size() != jobs.list.size())
        fuzzFault("%zu jobs saved, %zu loaded back", jobs.list.size(), reloaded.list.size());
    for (size_t i = 0; i < jobs.list.size(); ++i)
        checkSameJob(*jobs.list[i], *reloaded.list[i], i);
    return 0;
}
