// The worker thread of an encode session: converts every job, one after the
// other, and reports per-movie outcomes and the session summary as session
// events.
#pragma once

#include <cstddef>

#include <wx/string.h>
#include <wx/thread.h>

#include "core/sessionevents.h"
#include "core/sessionpayload.h"

class FilesRead;
class Transcoder;

class TranscodeThread : public wxThread {
public:
    TranscodeThread(SessionEventHandler eventHandler, SessionPayload* payload);

    // The session body; returns 0.
    int Main();

protected:
    ExitCode Entry() override;

private:
    // Checks (against the files the session reads), opens and encodes one
    // movie with `transcoder`, logging its outcome; negative when it failed.
    // Running out of memory throws std::bad_alloc, which Main turns into the
    // movie's failure.
    int encodeJob(const batchJob& job, const FilesRead* filesRead, Transcoder& transcoder, bool& cancelLogged);

    SessionEventHandler m_eventHandler;
    SessionPayload* m_payload;
};

// What became of a batch, for its summary.
struct SessionTally {
    size_t encoded = 0; // movies encoded
    size_t failed = 0;  // movies that failed, a movie stopped half-way among them
    size_t refused = 0; // files given that never joined the batch (no movie, a list unreadable)
    size_t leftOut = 0; // movies of the batch never begun: the session was stopped
    bool stopped = false;
};

// The sentence that ends a session: "Encode session complete. Successfully
// encoded 3 movies." or, when something went wrong, what became of each
// movie and file ("... Successfully encoded 3 movies with 1 failure, 1 file
// refused. Please see log for details.", "Encode session stopped. ...").
wxString sessionSummary(const SessionTally& tally);

// The same for a session of `movies` that was not stopped.
wxString sessionSummary(size_t movies, unsigned int failures);
