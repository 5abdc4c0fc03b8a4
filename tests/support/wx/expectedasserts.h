// Toolkit assertions in tests. The test programs' entry points (the console
// one in wxtestmain.cpp, the windowed one of the GUI tests) hand every
// wxASSERT, wxCHECK and wxFAIL to failOnToolkitAsserts's handler: it fails the
// running test, unless an ExpectedAsserts object is alive to collect it (for
// tests of a precondition's assertion).
#pragma once

#include <string>
#include <vector>

// Makes every toolkit assertion fail the running test from now on, except
// those an ExpectedAsserts collects.
void failOnToolkitAsserts();

// While alive, toolkit assertions are collected in `messages` (the message,
// or the condition when there is none) instead of failing the test: those
// of the main thread, or with AnyThread those of every thread (a session's
// worker among them).
class ExpectedAsserts {
public:
    enum Threads { MainThread, AnyThread };

    explicit ExpectedAsserts(Threads threads = MainThread);
    ~ExpectedAsserts();
    ExpectedAsserts(const ExpectedAsserts&) = delete;
    ExpectedAsserts& operator=(const ExpectedAsserts&) = delete;

    const Threads threads;
    std::vector<std::string> messages;
};
