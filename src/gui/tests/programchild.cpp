// The program started with files and folders on its command line, run in a
// child process by cmdline_test: EncoderApp as kiln-encoder runs it, with
// every argument passed on. Every dialog is answered at once (the
// requirements dialog with OK) and each message box is printed as
// "message TEXT". Once the main loop runs it prints "row PATH" for each
// movie of the batch, in order, and closes the window.
// With --encode first, it starts the session instead of closing the window,
// prints "encoding video" once a movie's video is being encoded, and runs
// until something else ends it (a signal); it prints "exit" at the end.
// Exit status: the program's, or 3 when a toolkit assertion failed.
#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "childprogram.h"
#include "core/sessionevents.h"
#include "gui/app.h"
#include "gui/batchview.h"
#include "gui/controller.h"

namespace {

bool g_encode = false;

// Says once when the session's progress shows a movie's video being encoded.
class VideoStarted : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override
    {
        if (!m_said && event.GetEventType() == EVT_PROGRESS_CURRENT_TEXT) {
            const auto& text = static_cast<wxThreadEvent&>(event).GetString();
            if (text.StartsWith("Encoding video track")) {
                m_said = true;
                std::printf("encoding video\n");
            }
        }
        return Event_Skip;
    }

private:
    bool m_said = false;
};

class AnswerDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            std::printf("message %s\n", static_cast<const char*>(box->GetMessage().utf8_str()));
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class ChildApp : public EncoderApp {
public:
    bool OnInit() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        m_dialogs.Register();
        if (!EncoderApp::OnInit())
            return false;
        CallAfter([this] {
            BatchView* batch = Controller::instance().m_batchView;
            for (batchJob* job : batch->jobs())
                std::printf("row %s\n", static_cast<const char*>(job->info->path.utf8_str()));
            if (!g_encode) {
                // Forced: the batch was never saved, and nobody answers.
                GetTopWindow()->Close(true);
                return;
            }
            wxEvtHandler::AddFilter(&m_videoStarted);
            Controller::instance().onCommenceSession();
        });
        return true;
    }

    int OnExit() override
    {
        if (g_encode)
            wxEvtHandler::RemoveFilter(&m_videoStarted);
        m_dialogs.Unregister();
        const int result = EncoderApp::OnExit();
        std::printf("exit\n");
        return result;
    }

private:
    AnswerDialogs m_dialogs;
    VideoStarted m_videoStarted;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(ChildApp);

int main(int argc, char** argv)
{
    startChildProgram();
    if (argc > 1 && std::strcmp(argv[1], "--encode") == 0) {
        g_encode = true;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    return childProgramStatus(wxEntry(argc, argv));
}
