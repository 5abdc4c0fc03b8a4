/*
 * Runs a batch of movie conversions on a worker thread, one job at a time, and words the sentence
 * that sums the batch up. The thread's entry point runs the session loop, which gives each job a
 * new importer and transcoder and passes it through check, open and transcode. A failed movie is
 * counted and the loop goes on; the shared quit flag is what ends it early. Outcomes travel two
 * ways: as events posted to the session's handler, and as the encoded and failed counts in the
 * payload.
 */
#include "core/transcodethread.h"

#include <memory>
#include <new>

#include <wx/debug.h>
#include <wx/filename.h>
#include <wx/translation.h>

#include "core/jobcheck.h"
#include "core/progressspan.h"
#include "core/transcoder.h"

// The thread is joinable, so its owner must wait for it and delete it. The payload is kept as a
// bare pointer and used throughout the run, so it must outlive the thread.
TranscodeThread::TranscodeThread(SessionEventHandler eventHandler, SessionPayload* payload)
    : wxThread(wxTHREAD_JOINABLE),
      m_eventHandler(std::move(eventHandler)),
      m_payload(payload)
{
    wxASSERT_MSG(m_eventHandler != nullptr, "m_eventHandler != nullptr");
    wxASSERT_MSG(m_payload != nullptr, "m_payload != nullptr");
}

wxThread::ExitCode TranscodeThread::Entry()
{
    // Widened to pointer size first, because ExitCode is a pointer type.
    return reinterpret_cast<ExitCode>(static_cast<wxIntPtr>(Main()));
}

int TranscodeThread::Main()
{
    // An assertion in the constructor does not stop the run, so the pointers are tested again
    // here. The 0 returned is also the normal result.
    wxCHECK_MSG(m_eventHandler != nullptr && m_payload != nullptr, 0, "m_eventHandler != nullptr");
    wxEvtHandler* handler = m_eventHandler.get();
    const std::atomic<bool>* quit = &m_payload->quit;

    const size_t count = m_payload->jobs.size();
    unsigned int failures = 0;
    std::shared_ptr<Transcoder> transcoder;
    ProgressSpan progress;
    // Each movie takes two equal shares of the total, audio then video. The test for an empty
    // batch avoids a division by zero.
    progress.scale = count ? 1.0 / (static_cast<double>(count) * 2.0) : 0.0;

    // The files no output may replace, found before any movie is written.
    std::shared_ptr<const FilesRead> filesRead = m_payload->filesRead;
    // Built from all the jobs at once, so that an early movie cannot write over the input of a
    // later one.
    if (!filesRead) {
        auto movies = std::make_shared<FilesRead>();
        movies->addMovies(m_payload->jobs);
        filesRead = movies;
    }

    // Whether the stop was already told: the movie it cancelled says so.
    bool cancelLogged = false;
    for (size_t i = 0; i < count; ++i) {
        // The first movie is always begun; a stop requested that early is left to the transcoder,
        // which is given the same flag.
        if (i > 0 && quitRequested(quit)) {
            // Stopped between two movies: none was cancelled, yet the
            // movies left are not encoded. The log says why it ends here.
            if (!cancelLogged)
                postLogWarning(handler, _("User canceled operation.\n"));
            break;
        }
        cancelLogged = false;
        const batchJob* job = m_payload->jobs[i];
        const wxString& inputPath = job->info->path;

        postFramesClear(handler);
        // Percentages of the whole session. With 4 movies the scale is 0.125, so the second
        // movie's audio starts at 25 and its video at 37.5.
        progress.audioStart = static_cast<double>(i) * 2.0 * 100.0 * progress.scale;
        progress.videoStart = (static_cast<double>(i) * 2.0 + 1.0) * 100.0 * progress.scale;

        postProgressTotalText(handler, wxString::Format(_("Encoding movie %d of %d (%s)..."), static_cast<int>(i + 1),
                                                        static_cast<int>(count), wxFileName(inputPath).GetFullName()));
        postProgressTotal(handler, static_cast<int>(progress.audioStart));
        postLogInfo(handler, wxString::Format(_("Encoding '%s'...\n"), inputPath));

        try {
            // Replacing the transcoder releases the previous movie's; its
            // output file was completed, kept or removed when that movie ended.
            transcoder.reset();
            transcoder = std::make_shared<Transcoder>(makeImporter(m_payload->importer, m_eventHandler), m_eventHandler,
                                                      &progress, quit, &m_payload->preview);
            if (encodeJob(*job, filesRead.get(), *transcoder, cancelLogged) < 0)
                ++failures;
        } catch (const std::bad_alloc&) {
            // The memory left was not enough for this movie; what it had
            // taken is given back (its partial file removed) before the next.
            transcoder.reset();
            postLogError(handler, codedLine(_("Ran out of memory"), TRANSCODER_ERR_OUT_OF_MEMORY));
            postLogError(handler, wxString::Format(_("Failed to encode '%s'.\n"), inputPath));
            ++failures;
        }
        // Updated after each movie, a cancelled one included, so the count can be read while the
        // session runs.
        m_payload->failed.store(failures);

        postProgressCurrent(handler, 0);
        postProgressCurrentText(handler, wxString());
    }

    postProgressCurrent(handler, 0);
    postProgressCurrentText(handler, wxString());
    postProgressTotal(handler, 0);
    postProgressTotalText(handler, wxString());
    postFramesClear(handler);

    // A stop requested during the last movie also suppresses this event, even if that movie was
    // encoded.
    if (!quitRequested(quit))
        postSessionComplete(handler, sessionSummary(count, failures), static_cast<int>(failures));

    // The transcoder holds a pointer to `progress`, which was declared later and would otherwise
    // be destroyed first.
    transcoder.reset();
    return 0;
}

int TranscodeThread::encodeJob(const batchJob& job, const FilesRead* filesRead, Transcoder& transcoder,
                               bool& cancelLogged)
{
    wxEvtHandler* handler = m_eventHandler.get();
    const wxString& inputPath = job.info->path;
    if (checkJob(job, handler, filesRead) < 0) {
        postLogError(handler, wxString::Format(_("Failed to encode '%s'.\n"), inputPath));
        return -1;
    }
    if (transcoder.open(job.info, job.options) < 0) {
        postLogError(handler, wxString::Format(_("Couldn't open movie with importer '%s'.\n"), inputPath));
        return -1;
    }
    const int result = transcoder.transcode();
    if (result < 0) {
        // Tells Main that the stop is already logged, so the check before the next movie does not
        // log it twice. A cancelled movie still counts as failed.
        cancelLogged = result == TRANSCODER_CANCELLED;
        if (cancelLogged)
            postLogWarning(handler, _("User canceled operation.\n"));
        postLogError(handler, wxString::Format(_("Failed to encode '%s'.\n"), inputPath));
        return result;
    }
    postLogInfo(handler, wxString::Format(_("Successfully encoded '%s'.\n"), inputPath));
    // Counted last, after the calls that may throw, so that no movie is counted as both encoded
    // and failed.
    m_payload->encoded.fetch_add(1);
    return 0;
}

wxString sessionSummary(size_t movies, unsigned int failures)
{
    SessionTally tally;
    tally.failed = failures;
    // The sizes are unsigned: without the comparison, more failures than movies would wrap to a
    // huge count.
    tally.encoded = movies > failures ? movies - failures : 0;
    return sessionSummary(tally);
}

wxString sessionSummary(const SessionTally& tally)
{
    const bool plain = !tally.stopped && tally.failed == 0 && tally.refused == 0 && tally.leftOut == 0;
    if (plain)
        // English counts "0 movies", as it counts 2.
        return wxString::Format(wxPLURAL("Encode session complete. Successfully encoded %u movie.",
                                         "Encode session complete. Successfully encoded %u movies.", tally.encoded),
                                static_cast<unsigned int>(tally.encoded));

    // TRANSLATORS: the pieces of a session's summary, joined as in "Encode
    // session complete. Successfully encoded 3 movies with 1 failure, 1 file
    // refused. Please see log for details."
    wxString body = wxString::Format(
        wxPLURAL("Successfully encoded %zu movie", "Successfully encoded %zu movies", tally.encoded), tally.encoded);
    // Each count that is not zero wraps the text so far in another translated pattern. With 3
    // encoded and 2 refused, the body becomes "Successfully encoded 3 movies, 2 files refused".
    if (tally.failed > 0)
        body = wxString::Format(_("%s with %s"), body,
                                wxString::Format(wxPLURAL("%zu failure", "%zu failures", tally.failed), tally.failed));
    if (tally.refused > 0)
        body = wxString::Format(
            _("%s, %s"), body,
            wxString::Format(wxPLURAL("%zu file refused", "%zu files refused", tally.refused), tally.refused));
    if (tally.leftOut > 0)
        body = wxString::Format(
            _("%s, %s"), body,
            wxString::Format(wxPLURAL("%zu movie left out", "%zu movies left out", tally.leftOut), tally.leftOut));
    wxString text = tally.stopped ? _("Encode session stopped.") : _("Encode session complete.");
    text += " " + wxString::Format(_("%s."), body);
    // Movies left out by a stop do not by themselves send the reader to the log.
    if (tally.failed > 0 || tally.refused > 0)
        text += " " + _("Please see log for details.");
    return text;
}
