// The program started with files and folders on its command line, run in a
// child process by cmdline_test: EncoderApp as kiln-encoder runs it, with
// every argument passed on. Every dialog is answered at once (the
// requirements dialog with OK) and each message box is printed as
// "message TEXT". Once the main loop runs it prints "row PATH" for each
// movie of the batch, in order, and closes the window.
// Exit status: the program's, or 3 when a toolkit assertion failed.
#include <cstdio>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "childprogram.h"
#include "gui/app.h"
#include "gui/batchview.h"
#include "gui/controller.h"

namespace {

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
            GetTopWindow()->Close();
        });
        return true;
    }

    int OnExit() override
    {
        m_dialogs.Unregister();
        return EncoderApp::OnExit();
    }

private:
    AnswerDialogs m_dialogs;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(ChildApp);

int main(int argc, char** argv)
{
    startChildProgram();
    return childProgramStatus(wxEntry(argc, argv));
}
