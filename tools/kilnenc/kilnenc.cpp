// kilnenc: encodes movies, folders and batch lists into Kiln movie files
// without a desktop, with the same probe, importers, transcoder and session
// thread as the main window. See --help.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

extern "C" {
#include <libavutil/log.h>
}

#include "common/printable.h"
#include "common/terminalstyle.h"
#include "consolereceiver.h"
#include "core/batchlist.h"
#include "core/outputfile.h"
#include "core/sessionevents.h"
#include "core/sessionpayload.h"
#include "core/sharedoutput.h"
#include "core/transcodethread.h"
#include "core/translations.h"
#include "importers/importerregistry.h"
#include "importers/moviecandidates.h"
#include "kilnencoptions.h"
#include "kilnversion.h"
#include "parallelsession.h"
#include "platform/debugoutput.h"
#include "shard.h"

namespace {

SessionPayload* g_payload = nullptr;
// The line quitAtOnce writes, in the user's language: looked up at start, as
// a signal handler may not.
std::string g_quitLine;

// Quitting at once can't complete the file being written (its last bytes and
// header need the encoder, busy on another thread): it is removed, so no
// broken file is left. An earlier file of that name was never touched.
[[noreturn]] void quitAtOnce()
{
    if (removeUnfinishedOutputFiles() > 0) {
        ssize_t ignored = write(STDOUT_FILENO, g_quitLine.data(), g_quitLine.size());
        (void)ignored;
    }
    _exit(130);
}

extern "C" void onStopSignal(int)
{
    if (g_payload == nullptr)
        quitAtOnce();
    // Asked twice: stop waiting for the movie to end. One exchange, so that
    // two signals handled at the same time on two threads still count twice.
    if (g_payload->quit.exchange(true))
        quitAtOnce();
}

void installSignalHandlers()
{
    // Output into a closed pipe and a file grown past the size limit
    // (ulimit -f) fail as any write does (EPIPE, EFBIG), on the path every
    // failed write takes, instead of ending the program with its files half
    // written.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);

    // A closed terminal (SIGHUP) stops as Ctrl-C and SIGTERM do.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

// Whether what was written to standard output reached it; else a line on
// standard error says the log was lost.
bool logDelivered()
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return true;
    std::fputs(_("kilnenc: the log could not be written to standard output.\n").utf8_str(), stderr);
    return false;
}

bool isBatchList(const wxString& path)
{
    return wxFileName(path).GetExt().Lower() == "kbl" && !wxDirExists(path);
}

void discardDebugOutput(const char*, void*) {}

SessionTally tally(size_t movies, size_t encoded, size_t failed, size_t refused, bool stopped)
{
    SessionTally result;
    result.encoded = encoded;
    result.failed = failed;
    result.refused = refused;
    result.stopped = stopped;
    result.leftOut = movies > encoded + failed ? movies - encoded - failed : 0;
    return result;
}

// The last line says what the exit status says: 0 only when every movie
// given was encoded.
int finalLine(const SessionTally& tally)
{
    std::fprintf(stdout, "%s\n", sessionSummary(tally).utf8_str().data());
    const bool good = !tally.stopped && tally.failed == 0 && tally.refused == 0 && tally.leftOut == 0;
    return logDelivered() && good ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "kilnenc: could not initialise the toolkit\n");
        return 1;
    }
    // Messages in the user's language (the environment's), from the usage
    // errors on.
    startTranslations();
    g_quitLine = "\n" + _("Quit at once: the unfinished file of the running movie was removed.\n").utf8_string();
    // Before any file is written: a stop signal before the session quits at
    // once, removing what was being written (a batch list being saved).
    installSignalHandlers();

    std::vector<std::string> arguments(argv + 1, argv + argc);
    KilnencOptions options;
    std::string usageError;
    if (!parseKilnencOptions(arguments, options, usageError)) {
        std::fprintf(stderr, "kilnenc: %s\n%s", printable(usageError).c_str(),
                     _("Try 'kilnenc --help'.\n").utf8_str().data());
        return 2;
    }
    if (options.help) {
        std::fputs(kilnencUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("kilnenc (Kiln Encoder) " KILN_VERSION "\n", stdout);
        return 0;
    }

    wxLog::SetLogLevel(wxLOG_Info);
    if (!options.verbose) {
        // The codec libraries' chatter and the compressor's debugger lines
        // are for developers; the session's own log says what went wrong.
        av_log_set_level(AV_LOG_QUIET);
        SetDebugOutputSink(discardDebugOutput, nullptr);
    }

    // Bars and colours where the terminal shows them (not TERM=dumb, no
    // colours with NO_COLOR); plain lines into a file or a pipe.
    const TerminalStyle style = terminalStyle(stdout);
    const bool terminal = style.drawInPlace;
    auto receiverHandler = std::make_shared<ConsoleReceiver>(stdout, terminal);
    receiverHandler->setColour(style.colour);
    ConsoleReceiver& receiver = *receiverHandler;
    SessionEventHandler handler = receiverHandler;

    startQuickTime();
    registerImporters();

    // Collect the batch: with a shard, only the files and movies of its share
    // (of those seen now) are probed and added.
    JobList batch;
    // Every movie named and every list read, of this worker's share or not:
    // no output may replace one of them.
    auto filesRead = std::make_shared<FilesRead>();
    std::vector<wxString> refused;
    std::vector<wxString> repeated;
    int failedLists = 0;
    size_t seen = 0;
    size_t taken = 0;
    for (const wxString& given : options.inputs) {
        // Full paths, as a file dialog gives them: the log, the outputs and a
        // saved batch list then name the same files from anywhere.
        const bool directory = wxDirExists(given);
        wxFileName name = directory ? wxFileName::DirName(given) : wxFileName(given);
        name.MakeAbsolute();
        const wxString input = directory ? name.GetPath() : name.GetFullPath();
        if (isBatchList(input)) {
            BatchList list;
            std::vector<batchJob*> loaded;
            const int result = list.load(input, loaded);
            if (result != 0) {
                receiver.logError(codedLine(_("Couldn't read batch from file"), result));
                ++failedLists;
                continue;
            }
            filesRead->addBatchList(input);
            filesRead->addMovies(loaded);
            seen += loaded.size();
            keepShard(loaded, options.shard);
            taken += loaded.size();
            // A movie the batch holds already (the list given twice, or a
            // movie of it given as well) is encoded once.
            const size_t before = batch.jobs.size();
            for (batchJob* job : loaded) {
                const bool held =
                    std::any_of(batch.jobs.begin(), batch.jobs.begin() + before,
                                [&](const batchJob* other) { return other->info->path == job->info->path; });
                if (held) {
                    repeated.push_back(job->info->path);
                    delete job;
                } else {
                    batch.jobs.push_back(job);
                }
            }
            continue;
        }
        std::vector<wxString> files;
        if (wxDirExists(input)) {
            for (const wxString& file : withoutKilnOutputs(directoryFiles(input))) {
                ++seen;
                if (options.shard.holds(shardKey(given, wxFileName(file).GetFullName())))
                    files.push_back(file);
            }
        } else {
            ++seen;
            if (options.shard.holds(shardKey(given)))
                files.push_back(input);
        }
        taken += files.size();
        const size_t before = batch.jobs.size();
        const AddedMovies added = addMoviesApart(files, batch);
        for (size_t i = before; i < batch.jobs.size(); ++i)
            options.applyTo(*batch.jobs[i]->options);
        refused.insert(refused.end(), added.refused.begin(), added.refused.end());
        repeated.insert(repeated.end(), added.alreadyInBatch.begin(), added.alreadyInBatch.end());
    }
    if (!options.shard.whole())
        receiver.logInfo(wxString::Format(
            wxPLURAL("Shard %zu/%zu: %zu of the %zu file seen.\n", "Shard %zu/%zu: %zu of the %zu files seen.\n", seen),
            options.shard.index, options.shard.count, taken, seen));
    for (const wxString& path : repeated)
        receiver.logWarning(alreadyInBatchLine(path));
    for (const wxString& path : refused)
        receiver.logWarning(invalidMovieLine(path));
    // Files that never joined the batch: the summary counts them, the exit
    // status says so.
    const size_t refusedCount = refused.size() + static_cast<size_t>(failedLists);
    const wxString refusedLine =
        refused.empty() ? wxString()
                        : wxString::Format(wxPLURAL("%zu of the files given is not an importable movie and was left "
                                                    "out.\n",
                                                    "%zu of the files given are not importable movies and were left "
                                                    "out.\n",
                                                    refused.size()),
                                           refused.size());
    if (!refusedLine.empty() && !options.noEncode)
        receiver.logWarning(refusedLine);

    if (!options.saveBatch.empty()) {
        BatchList list;
        const int result = list.save(options.saveBatch, batch.jobs);
        if (result != 0) {
            receiver.logError(codedLine(_("Couldn't write batch to file"), result));
            stopQuickTime();
            return 1;
        }
        receiver.logInfo(
            wxString::Format(wxPLURAL("Saved %zu movie to '%s'.\n", "Saved %zu movies to '%s'.\n", batch.jobs.size()),
                             batch.jobs.size(), options.saveBatch));
    }
    if (options.noEncode) {
        // The last line tells why the status is 1.
        if (!refusedLine.empty())
            receiver.logWarning(refusedLine);
        else if (failedLists > 0)
            receiver.logWarning(_("A batch list given couldn't be read; see above.\n"));
        stopQuickTime();
        return refusedCount == 0 ? 0 : 1;
    }

    // Two jobs writing one file would leave only the later movie.
    for (const wxString& line : sharedOutputWarnings(batch.jobs))
        receiver.logWarning(line);

    // Nothing here shows the preview pictures: no payload of this program
    // gets preview panes, so none is made.
    filesRead->addMovies(batch.jobs);
    SessionPayload payload;
    payload.importer = options.importer;
    payload.jobs = batch.jobs;
    payload.filesRead = filesRead;
    payload.quit = false;
    g_payload = &payload;

    if (options.jobs > 1) {
        // Several movies at once, each its own session over one job.
        ParallelSession session(stdout, terminal);
        session.setColour(style.colour);
        const bool started =
            session.run(batch.jobs, options.importer, static_cast<size_t>(options.jobs), payload.quit, filesRead);
        g_payload = nullptr;
        stopQuickTime();
        if (!started)
            return 1;
        return finalLine(
            tally(batch.jobs.size(), session.encoded(), session.failures(), refusedCount, !session.completed()));
    }

    TranscodeThread thread(handler, &payload);
    if (thread.Create() != wxTHREAD_NO_ERROR || thread.Run() != wxTHREAD_NO_ERROR) {
        receiver.logError(_("Couldn't start the encode session.\n"));
        stopQuickTime();
        return 1;
    }
    // The console application object: this program links no GUI library.
    wxAppConsole* app = wxAppConsole::GetInstance();
    bool stopAnnounced = false;
    while (thread.IsAlive()) {
        app->ProcessPendingEvents();
        if (!stopAnnounced && payload.quit.load(std::memory_order_relaxed)) {
            stopAnnounced = true;
            receiver.logWarning(
                _("Stopping: the current movie ends at its next frame (Ctrl-C again quits at once).\n"));
        }
        receiver.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread.Wait();
    while (app->HasPendingEvents())
        app->ProcessPendingEvents();
    receiver.finish();
    g_payload = nullptr;
    stopQuickTime();

    return finalLine(tally(batch.jobs.size(), payload.encoded.load(), payload.failed.load(), refusedCount,
                           !receiver.sessionCompleted()));
}
