// The program's start-up and end as the tests see them from outside: this
// child runs EncoderApp as kiln-encoder does, answers the dialogs start-up
// shows the way its first argument says, closes the main window once the
// main loop runs, and ends like the program. The parent test reads what it
// printed and what landed in the configuration files.
//
//   appchild first-run         expects the requirements dialog, presses OK
//   appchild dont-show-again   expects it, ticks "Don't show this again", OK
//   appchild no-dialog         expects no dialog at all
//   appchild controller-fails  the controller's initialisation fails
//
// In the loop it sets clearLog, as the preferences dialog would. Exit
// status: the program's, or 3 when a toolkit assertion or an expectation
// failed.
#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/testing.h>

#include "childprogram.h"
#include "gui/app.h"
#include "gui/requirementsdlg.h"
#include "gui/settings.h"
#include "importers/importerregistry.h"

namespace {

const char* g_mode = "";

// The requirements dialog; with `dontShow`, its box is ticked the way a
// click would (the box's event) before OK.
class ExpectRequirements : public wxExpectModalBase<RequirementsDlg, ExpectRequirements> {
public:
    explicit ExpectRequirements(bool dontShow) : m_dontShow(dontShow) {}

protected:
    int OnInvoked(RequirementsDlg* dialog) const override
    {
        std::printf("dialog %s\n", static_cast<const char*>(dialog->GetTitle().utf8_str()));
        if (m_dontShow) {
            dialog->m_dontShow->SetValue(true);
            wxCommandEvent click(wxEVT_CHECKBOX, RequirementsDlg::ID_CHECK_DONT_SHOW);
            click.SetInt(1);
            click.SetEventObject(dialog->m_dontShow);
            dialog->m_dontShow->GetEventHandler()->ProcessEvent(click);
        }
        return wxID_OK;
    }

private:
    bool m_dontShow;
};

// Reports any dialog shown while it is alive as a failure and dismisses it
// with Cancel, so that the child never waits for a person.
class NoDialogs : public wxTestingModalHook {
public:
    NoDialogs() : wxTestingModalHook(__FILE__, __LINE__, "no dialog expected") {}

protected:
    int Enter(wxDialog* dialog) override
    {
        const int result = wxTestingModalHook::Enter(dialog);
        return result == wxID_NONE ? wxID_CANCEL : result;
    }
};

class ChildApp : public EncoderApp {
public:
    bool OnInit() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        if (std::strcmp(g_mode, "controller-fails") == 0)
            appHooks().initialiseController = [] { return -1; };

        bool started = false;
        if (std::strcmp(g_mode, "first-run") == 0 || std::strcmp(g_mode, "dont-show-again") == 0) {
            wxTEST_DIALOG(started = EncoderApp::OnInit(),
                          ExpectRequirements(std::strcmp(g_mode, "dont-show-again") == 0));
        } else {
            NoDialogs noDialogs;
            started = EncoderApp::OnInit();
        }
        std::printf("started %d\n", started);
        if (!started)
            return false;

        wxFrame* frame = dynamic_cast<wxFrame*>(GetTopWindow());
        if (frame == nullptr) {
            std::printf("no frame\n");
            childProgramFailed();
            return false;
        }
        // Asked for at 640 x 480; the window's contents may make it larger.
        std::printf("frame \"%s\" shown %d icons %d at least 640x480 %d\n",
                    static_cast<const char*>(frame->GetTitle().utf8_str()), frame->IsShown(),
                    !frame->GetIcons().IsEmpty(), frame->GetSize().x >= 640 && frame->GetSize().y >= 480);
        std::printf("quicktime %d\n", isQuickTimeAvailable());
        std::printf("loaded clearLog %d showRequire %d\n", Settings::instance().clearLog,
                    Settings::instance().showRequire);

        CallAfter([frame] {
            std::printf("main loop %d\n", IsMainLoopRunning());
            Settings::instance().clearLog = true;
            frame->Close();
        });
        return true;
    }

    int OnExit() override
    {
        const int result = EncoderApp::OnExit();
        std::printf("exit\n");
        return result;
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(ChildApp);

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    g_mode = argv[1];
    startChildProgram();
    char* args[] = {argv[0], nullptr};
    int count = 1;
    const int result = wxEntry(count, args);
    std::printf("result %d\n", result);
    return childProgramStatus(result);
}
