// Scratch folders of the tests. Each run of a test program makes one folder
// of its own, kiln-XXXXXX (mkdtemp) under the temporary folder GoogleTest
// names ($TEST_TMPDIR, else $TMPDIR, else /tmp), on first use, and in it one
// folder per test, named after the test; so two build trees or two runs
// testing at once never meet in a file. The run's folder is removed when the
// program ends, unless a test failed: then it is kept for a look, and its
// path printed. A test writes nowhere else.
#pragma once

#include <string>

// A folder of its own inside the running test's folder; removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A fresh, empty folder `name` in the running test's folder (made again,
// empty, when the test asks for the same name twice).
std::string testDirectory(const std::string& name);

// The path of a file `name` in the running test's folder.
std::string testFile(const std::string& name);

// The running test's folder, made on first use and kept for the run.
std::string testFolder();
