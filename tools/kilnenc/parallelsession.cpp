/*
 * Runs a batch as a polling loop on the calling thread, with one worker thread per movie. Each
 * pass of run() passes on a stop request, starts movies through start(), dispatches the events
 * they posted, collects the threads that ended and redraws the bars. The handlers bound in start()
 * store progress in the Movie, where progressLine() and drawProgress() read it. Log lines and bars
 * share one stream, so both writeLog() and drawProgress() call clearProgress() first, which relies
 * on m_linesShown to find its way back up.
 */
#include "parallelsession.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <wx/translation.h>

#include <sys/ioctl.h>

#include <wx/app.h>
#include <wx/filename.h>

#include "common/printable.h"
#include "compressor/kiln_encoder.h"
#include "core/encoderkiln.h"
#include "core/sessionevents.h"
#include "core/sessionpayload.h"
#include "core/sharedoutput.h"
#include "core/transcodethread.h"

// The thread and the event handlers keep raw pointers into this object, so it must stay at one
// address until the thread has ended and its events are handled. m_running therefore holds
// pointers, which may move while the Movie doesn't.
struct ParallelSession::Movie {
    size_t number = 0;     // 1-based, in the batch
    wxString name;         // file name with its extension
    OutputIdentity output; // of the file written
    SessionPayload payload;
    SessionEventHandler handler;
    std::unique_ptr<TranscodeThread> thread;
    int percent = 0; // of this movie: audio half, then video half
    wxString currentText;
    // Starts below 0 so that the line for tenth 0 is printed too.
    int lastPrintedTenth = -1;
    bool completed = false;
};

namespace {

// Falls back to 80 columns when the stream has no window size or reports fewer than 20.
int terminalColumns(FILE* out)
{
    struct winsize size {};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

// The numbers follow the order of ParallelSession::Level, which is private to the class: red for
// Error, yellow for Warning, green for Info. Reordering that enum changes the colours.
const char* colourOf(int level)
{
    switch (level) {
    case 0:
        return "\033[31m";
    case 1:
        return "\033[33m";
    default:
        return "\033[32m";
    }
}

} // namespace

ParallelSession::ParallelSession(FILE* out, bool terminal) : m_out(out), m_terminal(terminal), m_colour(terminal) {}

ParallelSession::~ParallelSession()
{
    // run() waits for every thread; nothing is left running here.
    for (auto& movie : m_running)
        if (movie->thread)
            movie->thread->Wait();
}

// On false nothing was added to m_running, so each movie in there has a started thread.
bool ParallelSession::start(const std::vector<batchJob*>& jobs, size_t index, int importer,
                            const std::atomic<bool>& quit)
{
    auto movie = std::make_unique<Movie>();
    Movie* m = movie.get();
    const batchJob* job = jobs[index];
    m->number = index + 1;
    m->name = wxFileName(job->info->path).GetFullName();
    m->output = outputIdentity(job->options->path);
    m->payload.importer = importer;
    m->payload.jobs = {jobs[index]};
    m->payload.filesRead = m_filesRead;
    // The session watches this copy, not the caller's flag, so run() has to set it again when a
    // stop comes later.
    m->payload.quit = quit.load();

    auto handler = std::make_shared<wxEvtHandler>();
    handler->Bind(wxEventTypeTag<wxThreadEvent>(EVT_LOG_ERROR),
                  [this, m](wxThreadEvent& e) { writeLog(m, e.GetString(), Level::Error); });
    handler->Bind(wxEventTypeTag<wxThreadEvent>(EVT_LOG_WARNING),
                  [this, m](wxThreadEvent& e) { writeLog(m, e.GetString(), Level::Warning); });
    handler->Bind(wxEventTypeTag<wxThreadEvent>(EVT_LOG_INFO),
                  [this, m](wxThreadEvent& e) { writeLog(m, e.GetString(), Level::Info); });
    handler->Bind(wxEventTypeTag<wxThreadEvent>(EVT_PROGRESS_TOTAL), [this, m](wxThreadEvent& e) {
        m->percent = e.GetInt();
        progressLine(*m);
    });
    handler->Bind(wxEventTypeTag<wxThreadEvent>(EVT_PROGRESS_CURRENT_TEXT),
                  [m](wxThreadEvent& e) { m->currentText = e.GetString(); });
    // A thread that ends without this event leaves completed false, which run() takes as a stopped
    // batch.
    handler->Bind(wxEventTypeTag<wxThreadEvent>(EVT_SESSION_COMPLETE), [m](wxThreadEvent&) { m->completed = true; });
    m->handler = handler;

    m->thread = std::make_unique<TranscodeThread>(m->handler, &m->payload);
    if (m->thread->Create() != wxTHREAD_NO_ERROR || m->thread->Run() != wxTHREAD_NO_ERROR) {
        m->thread.reset();
        return false;
    }
    m_running.push_back(std::move(movie));
    return true;
}

// With 8 processors, 3 workers and 10 movies, 3 run at once and each gets 8 / 3 = 2 threads. A
// processor count of 0, which hardware_concurrency() may return, counts as 1, and an empty batch
// divides by 1 rather than 0.
unsigned ParallelSession::encoderThreadsFor(unsigned processors, size_t workers, size_t movies)
{
    const size_t running = std::max<size_t>(1, std::min(workers, movies));
    const size_t share = std::max<size_t>(processors, 1) / running;
    return static_cast<unsigned>(std::clamp<size_t>(share, 1, KILN_DEFAULT_THREADS));
}

// Needs an existing wxAppConsole instance, whose pending events it dispatches. The result counters
// are set only on a true return, which also covers batches with failed or stopped movies.
bool ParallelSession::run(const std::vector<batchJob*>& jobs, int importer, size_t workers,
                          const std::atomic<bool>& quit, std::shared_ptr<const FilesRead> filesRead)
{
    m_batchSize = jobs.size();
    // Each movie's session sees one job: the files of the whole batch are
    // found once, before any movie starts.
    if (!filesRead) {
        auto movies = std::make_shared<FilesRead>();
        movies->addMovies(jobs);
        filesRead = movies;
    }
    m_filesRead = std::move(filesRead);
    // With 0 workers no movie would ever start and the loop below would never end.
    workers = std::max<size_t>(workers, 1);
    // Movies side by side share the processors. On 2 processors, two movies
    // whose encoders each took 2 threads spent over half their time spinning
    // and took longer than one movie after the other.
    EncoderKiln::setEncoderThreads(encoderThreadsFor(std::thread::hardware_concurrency(), workers, jobs.size()));
    wxAppConsole* app = wxAppConsole::GetInstance();
    size_t next = 0;
    bool stopped = false;
    bool startFailed = false;
    unsigned failures = 0;
    unsigned encoded = 0;
    bool stopAnnounced = false;
    auto lastDraw = std::chrono::steady_clock::now();
    for (;;) {
        // Read once per pass, so that starting movies and the exit test agree within it.
        const bool stopping = quit.load(std::memory_order_relaxed);
        if (stopping && !stopAnnounced) {
            stopAnnounced = true;
            for (auto& movie : m_running)
                movie->payload.quit.store(true, std::memory_order_relaxed);
            writeLog(nullptr, _("Stopping: the current movie ends at its next frame (Ctrl-C again quits at once).\n"),
                     Level::Warning);
        }
        // Start the next movies of the batch while there is room; a movie
        // whose file a running one writes waits for it.
        while (!stopping && !startFailed && next < jobs.size() && m_running.size() < workers) {
            const OutputIdentity output = outputIdentity(jobs[next]->options->path);
            const bool busy = std::any_of(m_running.begin(), m_running.end(),
                                          [&](const auto& movie) { return movie->output == output; });
            // Later movies wait as well, which keeps batch order: if the first two write the same
            // file, the third starts only after the first has ended, even with a worker free.
            if (busy)
                break;
            if (!start(jobs, next, importer, quit)) {
                writeLog(nullptr, _("Couldn't start the encode session.\n"), Level::Error);
                // Nothing more is started, but the movies already running are left to finish
                // before run() returns false.
                startFailed = true;
                break;
            }
            ++next;
        }
        app->ProcessPendingEvents();

        // Collect the movies that ended, with all they posted.
        for (auto it = m_running.begin(); it != m_running.end();) {
            Movie& movie = **it;
            if (movie.thread->IsAlive()) {
                ++it;
                continue;
            }
            movie.thread->Wait();
            // Must come after Wait(), when the thread can post no more, and before the erase
            // below, as the handlers point into this Movie. It also delivers the completion event
            // tested next.
            while (app->HasPendingEvents())
                app->ProcessPendingEvents();
            encoded += movie.payload.encoded.load();
            failures += movie.payload.failed.load();
            if (!movie.completed)
                stopped = true;
            movie.thread.reset();
            it = m_running.erase(it);
        }
        if (m_running.empty() && (stopping || startFailed || next == jobs.size()))
            break;

        const auto now = std::chrono::steady_clock::now();
        if (m_terminal && now - lastDraw >= std::chrono::milliseconds(100)) {
            drawProgress();
            lastDraw = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    clearProgress();
    std::fflush(m_out);
    if (startFailed)
        return false;

    m_completed = !stopped && !quit.load();
    m_failures = failures;
    m_encoded = encoded;
    return true;
}

// A null movie gives a line without the movie prefix. The bars wiped here come back with the next
// drawProgress().
void ParallelSession::writeLog(const Movie* movie, const wxString& text, Level level)
{
    clearProgress();
    wxString line = text;
    // One line end is dropped because the output adds its own, after the colour reset.
    if (line.EndsWith("\n"))
        line.RemoveLast();
    if (movie != nullptr)
        line = wxString::Format("[%zu/%zu %s] ", movie->number, m_batchSize, movie->name) + line;
    const std::string shown = printable(line);
    if (m_colour)
        std::fprintf(m_out, "%s%s\033[0m\n", colourOf(static_cast<int>(level)), shown.c_str());
    else
        std::fprintf(m_out, "%s\n", shown.c_str());
    std::fflush(m_out);
}

// Without a terminal: a line when a movie starts and at each tenth of it.
void ParallelSession::progressLine(Movie& movie)
{
    if (m_terminal)
        return;
    const int tenth = std::clamp(movie.percent, 0, 100) / 10;
    // Progress that jumps from 8 to 31 prints one line, for tenth 3; progress that falls back
    // prints none.
    if (tenth <= movie.lastPrintedTenth)
        return;
    movie.lastPrintedTenth = tenth;
    wxString line = wxString::Format("[%3d%%] [%zu/%zu %s]", movie.percent, movie.number, m_batchSize, movie.name);
    if (!movie.currentText.empty())
        line += " " + movie.currentText;
    std::fprintf(m_out, "%s\n", printable(line).c_str());
    std::fflush(m_out);
}

// Expects the cursor on the last bar line, with m_linesShown lines above it. For three bars that
// is 2: two lines are wiped going up, then the top one, where the cursor stays. A second call only
// wipes that line again.
void ParallelSession::clearProgress()
{
    if (!m_terminal)
        return;
    for (; m_linesShown > 0; --m_linesShown)
        std::fputs("\r\033[2K\033[1A", m_out);
    std::fputs("\r\033[2K", m_out);
}

// On a terminal: one line per running movie, under the log.
void ParallelSession::drawProgress()
{
    clearProgress();
    for (size_t i = 0; i < m_running.size(); ++i) {
        const Movie& movie = *m_running[i];
        const int percent = std::clamp(movie.percent, 0, 100);
        // Rounds down: 47 % fills 9 of the 20 cells.
        const int filled = percent * 20 / 100;
        wxString text = wxString::Format("[%zu/%zu %s]", movie.number, m_batchSize, movie.name);
        std::string line = printable(text.Left(50));
        line += " [" + std::string(filled, '#') + std::string(20 - filled, '.') + "] ";
        char number[16];
        std::snprintf(number, sizeof number, "%3d%% ", percent);
        line += number + printable(movie.currentText.Left(30));
        // One screen line each, or the lines can't be cleared for the next draw.
        const size_t columns = static_cast<size_t>(terminalColumns(m_out)) - 1;
        // Cut as characters, since cutting the UTF-8 bytes could split one.
        wxString shown = wxString::FromUTF8(line);
        if (shown.length() > columns)
            shown.Truncate(columns);
        std::fputs(shown.utf8_string().c_str(), m_out);
        // No line end after the last bar, so the cursor stays on it as clearProgress() expects.
        if (i + 1 < m_running.size()) {
            std::fputc('\n', m_out);
            ++m_linesShown;
        }
    }
    std::fflush(m_out);
}
