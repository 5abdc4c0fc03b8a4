// Where the tests find the trees they run in: the build tree (its programs
// and the movie fixtures made by tests/fixtures/make-fixtures.sh) and the
// source tree. kiln_add_test gives every test KILN_BUILD_DIR and
// KILN_SOURCE_DIR.
#pragma once

#include <string>

// $KILN_BUILD_DIR; else the folder above the running test program's (test
// programs live in the build tree's tests/ folder).
std::string buildDirectory();

// $KILN_SOURCE_DIR, else the current folder.
std::string sourceDirectory();

// A movie of the fixtures: $KILN_BUILD_DIR/fixtures/name (a test that reads
// them says FIXTURES movie_fixtures).
std::string fixturePath(const std::string& name);

// A program of the build tree: $KILN_BUILD_DIR/bin/name.
std::string programPath(const std::string& name);
