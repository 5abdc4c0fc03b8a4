// How the desktop program keeps up during a 1080p encode session with both
// previews on:
// - the longest gap between two turns of the main window's event loop (a
//   5 ms timer on the GUI thread notes each turn; a long gap means the
//   window did not answer for that long; target under 50 ms);
// - frames per second of the session against kilnenc on the same clip
//   (target: at least 95 % of kilnenc's).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/gui_session_bench [SECONDS] [RUNS] [no-previews]
//
// On a machine others are using, wall times say little: each side's CPU time
// (every thread of the program; kilnenc's whole process) is printed too, and
// the GUI thread's own share, which is what painting and the events cost.
//
// no-previews turns both previews off (as unticking the two check boxes
// does), to see what they cost.
// Makes a 1920x1080, 25 frames/s clip of SECONDS seconds (default 6) with
// sound, using the ffmpeg tool, in a scratch folder. Then RUNS times
// (default 2): kilnenc encodes it (its whole run, probe included), then the
// real program (EncoderApp with its main frame and controller) adds it and
// encodes it from Start Encode to the summary box, which is answered at
// once. Prints each run and the best of each side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "gui/app.h"
#include "gui/controller.h"
#include "gui/summarybox.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
    int seconds = 6;
    int runs = 2;
    bool previews = true;
    std::string kilnenc;
    std::string clip;
};
Options g_options;

struct GuiRun {
    double seconds = 0;
    double cpuSeconds = 0;    // every thread of the program
    double guiCpuSeconds = 0; // the GUI thread alone
    double longestGapMs = 0;
    double gap99Ms = 0;
    long turns = 0;
    long gapsOver50 = 0;
    bool bothPreviews = false;
    std::string summary;
};
std::vector<GuiRun> g_guiRuns;
std::vector<double> g_kilnencSeconds;
std::vector<double> g_kilnencCpuSeconds;

double cpuSeconds(const rusage& usage)
{
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double cpuSecondsOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return cpuSeconds(usage);
}

// The machine's load (1, 5 and 15 minutes): on a shared machine the figures
// only mean something next to it.
std::string loadAverage()
{
    char text[128] = "?";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, file))
            text[0] = '\0';
        std::fclose(file);
    }
    std::string load(text);
    const size_t cut = load.find(' ', load.find(' ', load.find(' ') + 1) + 1);
    return cut == std::string::npos ? load : load.substr(0, cut);
}

// Runs a program to its end; its CPU time (with that of the children it
// waited for) goes to *cpu when given.
int run(const std::vector<std::string>& args, double* cpu = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (cpu)
        *cpu = cpuSeconds(usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double kilnencSeconds()
{
    const Clock::time_point start = Clock::now();
    double cpu = 0;
    const int status = run({"sh", "-c", "\"$0\" \"$1\" > /dev/null 2>&1", g_options.kilnenc, g_options.clip}, &cpu);
    const double seconds = secondsSince(start);
    g_kilnencCpuSeconds.push_back(cpu);
    if (status != 0) {
        std::fprintf(stderr, "kilnenc failed (%d)\n", status);
        std::exit(1);
    }
    return seconds;
}

// Answers the program's modal dialogs at once (the requirements dialog at
// start-up, the summary box at the end of a session, the question whether to
// save the changed batch before it is cleared for the next run, answered
// "Don't Save") and tells of the summary.
class AnswerDialogs : public wxModalDialogHook {
public:
    std::function<void(const wxString&)> onSummary;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<SummaryBox*>(dialog)) {
            const wxString text = box->GetMessage();
            if (onSummary)
                wxTheApp->CallAfter([this, text] { onSummary(text); });
            return wxID_OK;
        }
        if (dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr)
            return wxID_NO;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Notes each turn of the event loop during a session.
class LoopTurns : public wxTimer {
public:
    void begin()
    {
        m_gaps.clear();
        m_last = Clock::now();
        Start(5);
    }
    void end() { Stop(); }
    void Notify() override
    {
        const Clock::time_point now = Clock::now();
        m_gaps.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }
    void report(GuiRun& run) const
    {
        std::vector<double> gaps = m_gaps;
        std::sort(gaps.begin(), gaps.end());
        run.turns = static_cast<long>(gaps.size());
        run.longestGapMs = gaps.empty() ? 0 : gaps.back();
        run.gap99Ms = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
        run.gapsOver50 = static_cast<long>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; }));
    }

private:
    Clock::time_point m_last;
    std::vector<double> m_gaps;
};

class BenchApp : public EncoderApp {
public:
    bool OnInit() override
    {
        m_answers.Register();
        if (!EncoderApp::OnInit())
            return false;
        m_answers.onSummary = [this](const wxString& text) { sessionEnded(text); };
        CallAfter([this] { nextRun(); });
        return true;
    }

    int OnExit() override
    {
        m_answers.Unregister();
        return EncoderApp::OnExit();
    }

private:
    void nextRun()
    {
        if (static_cast<int>(g_guiRuns.size()) == g_options.runs) {
            GetTopWindow()->Close(true);
            return;
        }
        g_kilnencSeconds.push_back(kilnencSeconds());

        Controller& controller = Controller::instance();
        controller.onClearBatch();
        m_start = Clock::now();
        m_startCpu = cpuSecondsOf(RUSAGE_SELF);
        m_startGuiCpu = cpuSecondsOf(RUSAGE_THREAD);
        wxArrayString paths;
        paths.Add(wxString::FromUTF8(g_options.clip));
        controller.addMovies(paths);
        if (!controller.canEnableStartSession()) {
            std::fprintf(stderr, "the clip was not added to the batch\n");
            std::exit(1);
        }
        controller.onShowOriginalFrame(g_options.previews);
        controller.onShowCompressedFrame(g_options.previews);
        const PreviewPanes& preview = controller.m_sessionPayload.preview;
        m_bothPreviews = preview.showOriginalFrame && preview.showCompressedFrame;
        m_turns.begin();
        controller.onStartSession();
    }

    void sessionEnded(const wxString& summary)
    {
        m_turns.end();
        GuiRun run;
        run.seconds = secondsSince(m_start);
        run.cpuSeconds = cpuSecondsOf(RUSAGE_SELF) - m_startCpu;
        run.guiCpuSeconds = cpuSecondsOf(RUSAGE_THREAD) - m_startGuiCpu;
        run.bothPreviews = m_bothPreviews;
        run.summary = summary.ToStdString();
        m_turns.report(run);
        g_guiRuns.push_back(run);
        // The thread has posted its last event; let it end before the next.
        CallAfter([this] {
            Controller::instance().stopSession();
            nextRun();
        });
    }

    AnswerDialogs m_answers;
    LoopTurns m_turns;
    Clock::time_point m_start;
    double m_startCpu = 0;
    double m_startGuiCpu = 0;
    bool m_bothPreviews = false;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    if (argc > 1)
        g_options.seconds = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        g_options.runs = std::max(1, std::atoi(argv[2]));
    if (argc > 3 && std::string(argv[3]) == "no-previews")
        g_options.previews = false;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "no display: run it under xvfb-run (see the comment at the top)\n");
        return 2;
    }

    // kilnenc beside this program; a scratch folder for the clip, the Kiln
    // movies and the program's settings (so the user's stay untouched).
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    g_options.kilnenc = dir + "/kilnenc";

    char scratchTemplate[] = "/tmp/gui_session_bench.XXXXXX";
    const char* scratch = mkdtemp(scratchTemplate);
    if (!scratch)
        return 1;
    setenv("XDG_CONFIG_HOME", scratch, 1);
    g_options.clip = std::string(scratch) + "/clip1080.mp4";
    const std::string duration = std::to_string(g_options.seconds);
    if (run({"ffmpeg",       "-nostdin",
             "-hide_banner", "-loglevel",
             "error",        "-y",
             "-f",           "lavfi",
             "-i",           "testsrc2=s=1920x1080:r=25:d=" + duration,
             "-f",           "lavfi",
             "-i",           "sine=frequency=440:d=" + duration,
             "-c:v",         "libx264",
             "-preset",      "veryfast",
             "-pix_fmt",     "yuv420p",
             "-c:a",         "aac",
             g_options.clip}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    const int frames = 25 * g_options.seconds;
    std::printf("clip: 1920x1080, 25 frames/s, %d frames, with sound; %d runs; load average %s\n", frames,
                g_options.runs, loadAverage().c_str());

    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Warning);
    char* appArgv[] = {argv[0], nullptr};
    int appArgc = 1;
    wxEntry(appArgc, appArgv);

    run({"rm", "-rf", scratch});
    if (g_guiRuns.size() != g_kilnencSeconds.size() || g_guiRuns.empty()) {
        std::fprintf(stderr, "the program ended before its sessions did\n");
        return 1;
    }

    double bestGui = 1e9, bestKilnenc = 1e9, longestGap = 0;
    double leastGuiCpu = 1e9, leastKilnencCpu = 1e9;
    for (size_t i = 0; i < g_guiRuns.size(); ++i) {
        const GuiRun& gui = g_guiRuns[i];
        std::printf("run %zu: kilnenc %.2f s = %.2f frames/s | window %.2f s = %.2f frames/s, previews %s, "
                    "loop gaps: longest %.1f ms, 99th percentile %.1f ms, %ld of %ld over 50 ms\n"
                    "       CPU: kilnenc %.2f s | window %.2f s, of which the GUI thread %.2f s\n"
                    "       summary: %s\n",
                    i + 1, g_kilnencSeconds[i], frames / g_kilnencSeconds[i], gui.seconds, frames / gui.seconds,
                    gui.bothPreviews ? "both on" : "off", gui.longestGapMs, gui.gap99Ms, gui.gapsOver50, gui.turns,
                    g_kilnencCpuSeconds[i], gui.cpuSeconds, gui.guiCpuSeconds, gui.summary.c_str());
        bestGui = std::min(bestGui, gui.seconds);
        bestKilnenc = std::min(bestKilnenc, g_kilnencSeconds[i]);
        longestGap = std::max(longestGap, gui.longestGapMs);
        leastGuiCpu = std::min(leastGuiCpu, gui.cpuSeconds);
        leastKilnencCpu = std::min(leastKilnencCpu, g_kilnencCpuSeconds[i]);
    }
    const double ratio = (frames / bestGui) / (frames / bestKilnenc);
    std::printf("best: kilnenc %.2f frames/s, window %.2f frames/s (%.1f %% of kilnenc; target at least 95 %%)\n",
                frames / bestKilnenc, frames / bestGui, 100 * ratio);
    std::printf("least CPU: kilnenc %.2f s, window %.2f s (the window's CPU per frame is %.1f %% of kilnenc's)\n",
                leastKilnencCpu, leastGuiCpu, 100 * leastGuiCpu / leastKilnencCpu);
    std::printf("longest event-loop gap over all sessions: %.1f ms (target under 50 ms)\n", longestGap);
    std::printf("load average at the end: %s (on %ld processors)\n", loadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
