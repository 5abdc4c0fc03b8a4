// Helpers for tests that run on the toolkit's base library.
#pragma once

#include <string>
#include <vector>

// While alive, toolkit assertions are collected here instead of failing the
// test (for tests about a precondition's assertion).
class ScopedAssertCatcher {
public:
    ScopedAssertCatcher();
    ~ScopedAssertCatcher();
    std::vector<std::string> messages;
};
