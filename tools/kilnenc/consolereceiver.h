// Receives an encode session's events in a terminal program: log lines
// coloured by level, and two progress bars (current movie, whole session)
// with their texts, frames per second and time left. Without a terminal it
// writes plain lines with no control codes: the log, and a progress line
// when a movie starts, then at each tenth of the session or, when progress is
// slow, at most every five seconds.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>

#include <wx/event.h>

#include "core/sessionevents.h"

class ConsoleReceiver : public wxEvtHandler {
public:
    using Clock = std::chrono::steady_clock;

    // Plain progress lines between two tenths of the session, at most this often.
    static constexpr std::chrono::seconds kPlainProgressEvery{5};

    // `now` tells the time (the steady clock when empty). On a terminal the
    // log is coloured unless told otherwise.
    ConsoleReceiver(FILE* out, bool terminal, std::function<Clock::time_point()> now = {});

    // Colours the log lines by level, or not (NO_COLOR).
    void setColour(bool colour) { m_colour = colour; }

    // Redraws the bars when they changed and are due; call regularly.
    void tick();
    // Removes the bars (before the program writes on its own).
    void finish();

    // Writes a log line as the session would, coloured on a terminal.
    void logError(const wxString& text) { writeLog(text, Level::Error); }
    void logWarning(const wxString& text) { writeLog(text, Level::Warning); }
    void logInfo(const wxString& text) { writeLog(text, Level::Info); }

    bool sessionCompleted() const { return m_completed; }
    int sessionFailures() const { return m_failures; }
    const wxString& summary() const { return m_summary; }

private:
    enum class Level { Error, Warning, Info };

    void writeLog(const wxString& text, Level level);
    void clearBars();
    void drawBars();
    std::string bar(int percent, int width) const;
    double framesPerSecond() const;
    double videoSecondsLeft(double fps) const;

    FILE* m_out;
    bool m_terminal;
    bool m_colour;
    int m_total = 0;
    int m_current = 0;
    wxString m_totalText;
    wxString m_currentText;
    int m_lastPrintedTotal = -1;
    wxString m_lastPrintedText;
    Clock::time_point m_lastPrinted{};
    bool m_barsShown = false;
    bool m_dirty = false;
    Clock::time_point m_lastDraw{};
    Clock::time_point m_sessionStart;
    std::function<Clock::time_point()> m_now;
    std::deque<Clock::time_point> m_frameTimes; // the last frames encoded
    long m_movieFrames = 0;                     // frames encoded of the current movie
    bool m_completed = false;
    int m_failures = 0;
    wxString m_summary;
};
