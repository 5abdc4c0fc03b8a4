#include "consolereceiver.h"
#include "common/printable.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <wx/translation.h>

namespace {

const char* const kReset = "\033[0m";

const char* colourOf(int level)
{
    switch (level) {
    case 0:
        return "\033[31m"; // errors: dark red
    case 1:
        return "\033[33m"; // warnings: brown
    default:
        return "\033[32m"; // information: dark green
    }
}

int terminalColumns(FILE* out)
{
    struct winsize size {};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
        return size.ws_col;
    return 80;
}

std::string clock(double seconds)
{
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Fits a text into a column of `width` characters (counting code points).
std::string fit(const wxString& text, size_t width)
{
    wxString fitted = wxString::FromUTF8(printable(text));
    if (fitted.length() > width)
        fitted = fitted.Left(width - 1) + wxString::FromUTF8("\xE2\x80\xA6");
    while (fitted.length() < width)
        fitted += ' ';
    return fitted.utf8_string();
}

} // namespace

ConsoleReceiver::ConsoleReceiver(FILE* out, bool terminal, std::function<Clock::time_point()> now)
    : m_out(out),
      m_terminal(terminal),
      m_colour(terminal),
      m_now(now ? std::move(now) : [] { return Clock::now(); })
{
    m_sessionStart = m_now();
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_LOG_ERROR), [this](wxThreadEvent& e) { logError(e.GetString()); });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_LOG_WARNING), [this](wxThreadEvent& e) { logWarning(e.GetString()); });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_LOG_INFO), [this](wxThreadEvent& e) { logInfo(e.GetString()); });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_PROGRESS_TOTAL), [this](wxThreadEvent& e) {
        m_total = e.GetInt();
        m_dirty = true;
        // A line when a movie starts, then when a tenth of the session more
        // is done or, while progress is slow, when it moved on at all after
        // a few seconds; the resets between movies and at the end are not
        // progress.
        const bool newMovie = m_totalText != m_lastPrintedText;
        const Clock::time_point now = m_now();
        const bool due = m_total >= m_lastPrintedTotal + 10 ||
                         (m_total > m_lastPrintedTotal && now - m_lastPrinted >= kPlainProgressEvery);
        if (!m_terminal && !m_totalText.empty() && (newMovie || due)) {
            m_lastPrintedTotal = m_total;
            m_lastPrintedText = m_totalText;
            m_lastPrinted = now;
            wxString line = wxString::Format("[%3d%%] %s", m_total, m_totalText);
            if (!m_currentText.empty())
                line += " " + m_currentText;
            std::fprintf(m_out, "%s\n", printable(line).c_str());
            std::fflush(m_out);
        }
    });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_PROGRESS_TOTAL_TEXT), [this](wxThreadEvent& e) {
        m_totalText = e.GetString();
        m_dirty = true;
    });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_PROGRESS_CURRENT), [this](wxThreadEvent& e) {
        m_current = e.GetInt();
        m_dirty = true;
    });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_PROGRESS_CURRENT_TEXT), [this](wxThreadEvent& e) {
        m_currentText = e.GetString();
        m_dirty = true;
    });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_FRAMES_UPDATED), [this](wxThreadEvent&) {
        m_frameTimes.push_back(m_now());
        while (m_frameTimes.size() > 50)
            m_frameTimes.pop_front();
        ++m_movieFrames;
        m_dirty = true;
    });
    // Posted when a movie starts (and at the end of the session).
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_FRAMES_CLEAR), [this](wxThreadEvent&) {
        m_frameTimes.clear();
        m_movieFrames = 0;
    });
    Bind(wxEventTypeTag<wxThreadEvent>(EVT_SESSION_COMPLETE), [this](wxThreadEvent& e) {
        m_completed = true;
        m_failures = e.GetInt();
        m_summary = e.GetString();
    });
}

void ConsoleReceiver::writeLog(const wxString& text, Level level)
{
    clearBars();
    wxString line = text;
    if (line.EndsWith("\n"))
        line.RemoveLast();
    // One line on the screen, whatever the file names in it hold.
    const std::string shown = printable(line);
    if (m_colour)
        std::fprintf(m_out, "%s%s%s\n", colourOf(static_cast<int>(level)), shown.c_str(), kReset);
    else
        std::fprintf(m_out, "%s\n", shown.c_str());
    std::fflush(m_out);
    m_dirty = true;
}

double ConsoleReceiver::framesPerSecond() const
{
    if (m_frameTimes.size() < 2)
        return 0.0;
    const double seconds = std::chrono::duration<double>(m_frameTimes.back() - m_frameTimes.front()).count();
    return seconds > 0 ? (m_frameTimes.size() - 1) / seconds : 0.0;
}

// Frames arrive only in a movie's video phase, where the current bar is the
// share of the movie's time encoded so far: the frames still to encode are
// the frames so far scaled by the share left, at the current frame rate.
// Negative while that can't be told yet.
double ConsoleReceiver::videoSecondsLeft(double fps) const
{
    if (m_movieFrames == 0 || fps <= 0 || m_current <= 0)
        return -1.0;
    if (m_current >= 100)
        return 0.0;
    const double framesLeft = static_cast<double>(m_movieFrames) * (100 - m_current) / m_current;
    return framesLeft / fps;
}

std::string ConsoleReceiver::bar(int percent, int width) const
{
    const int clamped = std::clamp(percent, 0, 100);
    const int filled = clamped * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

void ConsoleReceiver::clearBars()
{
    if (!m_terminal || !m_barsShown)
        return;
    // Up to the first bar line, and clear both.
    std::fputs("\r\033[1A\033[2K\033[1B\033[2K\033[1A", m_out);
    m_barsShown = false;
}

void ConsoleReceiver::drawBars()
{
    const int columns = terminalColumns(m_out);
    const int barWidth = std::max(10, columns / 4);
    // Each line: text, bar, percent and what follows ("24.3 fps, left 0:25").
    const size_t extraWidth = 19;
    const int textWidth = columns - barWidth - 2 - 8 - static_cast<int>(extraWidth);

    // The whole-session bar gives each phase of a movie the same share, so
    // it can't tell the time left while video is encoded (much slower than
    // audio): then the time left is the current movie's, from its frames.
    const bool videoPhase = m_movieFrames > 0;
    std::string totalExtra;
    const double elapsed = std::chrono::duration<double>(m_now() - m_sessionStart).count();
    if (!videoPhase && m_total > 0 && m_total < 100)
        // TRANSLATORS: the time left, beside a progress bar: "left 1:05".
        totalExtra = wxString::Format(_("left %s"), clock(elapsed * (100 - m_total) / m_total)).utf8_string();
    std::string currentExtra;
    if (const double fps = framesPerSecond(); fps > 0) {
        // TRANSLATORS: frames encoded per second, beside a progress bar.
        currentExtra = wxString::Format(_("%.1f fps"), fps).utf8_string();
        if (const double left = videoSecondsLeft(fps); left >= 0)
            // TRANSLATORS: the time left, after the frames per second: ", left 0:42".
            currentExtra += wxString::Format(_(", left %s"), clock(left)).utf8_string();
    }
    // Cut to the room left, whole characters (a translation need not be ASCII).
    totalExtra = wxString::FromUTF8(totalExtra).Left(extraWidth).utf8_string();
    currentExtra = wxString::FromUTF8(currentExtra).Left(extraWidth).utf8_string();

    clearBars();
    std::fprintf(m_out, "%s %s %3d%% %s\n", fit(m_totalText, textWidth).c_str(), bar(m_total, barWidth).c_str(),
                 std::clamp(m_total, 0, 999), totalExtra.c_str());
    std::fprintf(m_out, "%s %s %3d%% %s", fit(m_currentText, textWidth).c_str(), bar(m_current, barWidth).c_str(),
                 std::clamp(m_current, 0, 999), currentExtra.c_str());
    std::fflush(m_out);
    m_barsShown = true;
}

void ConsoleReceiver::tick()
{
    if (!m_terminal || !m_dirty)
        return;
    const auto now = m_now();
    if (m_barsShown && now - m_lastDraw < std::chrono::milliseconds(100))
        return;
    if (m_totalText.empty() && m_currentText.empty()) {
        clearBars();
    } else {
        drawBars();
    }
    m_lastDraw = now;
    m_dirty = false;
}

void ConsoleReceiver::finish()
{
    clearBars();
    std::fflush(m_out);
}
