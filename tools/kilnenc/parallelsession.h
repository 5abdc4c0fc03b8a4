// Encodes a batch with several movies at once (kilnenc --jobs N): each movie
// is an encode session of its own, one TranscodeThread over that one job, so
// every movie still has one transcoder; up to N of them run together. Their
// log lines are written as they come, each with the name of its movie in
// front, and each running movie has a progress line of its own (on a
// terminal, redrawn in place; otherwise a plain line per tenth of the movie).
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "core/movierecords.h"
#include "core/sharedoutput.h"

class ParallelSession {
public:
    // On a terminal the log is coloured unless told otherwise.
    ParallelSession(FILE* out, bool terminal);
    ~ParallelSession();
    ParallelSession(const ParallelSession&) = delete;
    ParallelSession& operator=(const ParallelSession&) = delete;

    // Encodes the jobs in batch order, up to `workers` at once, on the
    // calling thread's event loop, and returns when every movie has ended.
    // Once `quit` is set no movie is started and the running ones are told to
    // stop, as the single session does. Two movies that write the same file
    // never run at once, and no movie writes a file of `filesRead` (null: the
    // movies of `jobs`). Returns false when the threads could not be started.
    bool run(const std::vector<batchJob*>& jobs, int importer, size_t workers, const std::atomic<bool>& quit,
             std::shared_ptr<const FilesRead> filesRead = nullptr);

    // libvpx threads for each movie when up to `workers` of `movies` run at
    // once on `processors`: a fair share of the processors, at least one and
    // at most the compressor's own count.
    static unsigned encoderThreadsFor(unsigned processors, size_t workers, size_t movies);

    // Colours the log lines by level, or not (NO_COLOR).
    void setColour(bool colour) { m_colour = colour; }

    // As the single session reports them: completed unless stopped; the
    // movies encoded and failed (a movie stopped half-way among these).
    bool completed() const { return m_completed; }
    unsigned failures() const { return m_failures; }
    unsigned encoded() const { return m_encoded; }

private:
    struct Movie;
    enum class Level { Error, Warning, Info };

    bool start(const std::vector<batchJob*>& jobs, size_t index, int importer, const std::atomic<bool>& quit);
    void writeLog(const Movie* movie, const wxString& text, Level level);
    void progressLine(Movie& movie);
    void clearProgress();
    void drawProgress();

    FILE* m_out;
    bool m_terminal;
    bool m_colour;
    size_t m_batchSize = 0;
    std::shared_ptr<const FilesRead> m_filesRead;
    std::vector<std::unique_ptr<Movie>> m_running;
    size_t m_linesShown = 0;
    bool m_completed = false;
    unsigned m_failures = 0;
    unsigned m_encoded = 0;
};
