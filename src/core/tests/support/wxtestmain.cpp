// GoogleTest entry point for tests that need the toolkit's base library
// initialised (events, threads, file names). A toolkit assertion fails the
// running test unless a ScopedAssertCatcher expects it.
#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/log.h>

#include "wxtest.h"

namespace {

ScopedAssertCatcher* g_catcher = nullptr;

void onAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    if (g_catcher != nullptr) {
        g_catcher->messages.push_back(msg.utf8_string());
        return;
    }
    ADD_FAILURE_AT(file.utf8_str(), line) << "assertion in " << func << ": " << cond << " " << msg;
}

} // namespace

ScopedAssertCatcher::ScopedAssertCatcher()
{
    g_catcher = this;
}

ScopedAssertCatcher::~ScopedAssertCatcher()
{
    g_catcher = nullptr;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk())
        return 1;
    wxSetAssertHandler(onAssert);
    return RUN_ALL_TESTS();
}
