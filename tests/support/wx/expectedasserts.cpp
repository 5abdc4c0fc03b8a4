/*
 * Routes toolkit assertions either to the live ExpectedAsserts object or to a GoogleTest failure.
 * The object registers itself in a single global pointer, guarded by a mutex because assertions
 * may come from worker threads; use one object at a time.
 */
#include "expectedasserts.h"

#include <mutex>

#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/string.h>
#include <wx/thread.h>

namespace {

ExpectedAsserts* g_expected = nullptr;
std::mutex g_collecting;

void onAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    {
        const std::lock_guard<std::mutex> lock(g_collecting);
        // With MainThread, a worker's assertion still fails the test even while an object is
        // collecting.
        if (g_expected != nullptr && (g_expected->threads == ExpectedAsserts::AnyThread || wxThread::IsMain())) {
            g_expected->messages.push_back(msg.empty() ? cond.utf8_string() : msg.utf8_string());
            return;
        }
    }
    ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << func << ": " << cond << " " << msg;
}

} // namespace

void failOnToolkitAsserts()
{
    wxSetAssertHandler(onAssert);
}

ExpectedAsserts::ExpectedAsserts(Threads threads) : threads(threads)
{
    const std::lock_guard<std::mutex> lock(g_collecting);
    g_expected = this;
}

ExpectedAsserts::~ExpectedAsserts()
{
    const std::lock_guard<std::mutex> lock(g_collecting);
    g_expected = nullptr;
}
