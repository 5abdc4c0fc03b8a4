// Temporary configuration folders for the tests of the settings: while alive,
// XDG_CONFIG_HOME and XDG_CONFIG_DIRS point into a scratch folder of its
// own. And the program run in a child process with such folders.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/utils.h>

#include "scratchdir.h"

class TempConfig {
public:
    TempConfig();
    ~TempConfig();
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    wxString root() const { return m_root; }
    wxString userHome() const { return m_root + "/user"; }
    wxString machineDir() const { return m_root + "/machine"; }
    wxString userFile() const { return userHome() + "/KilnEncoder/KilnEncoder.conf"; }
    wxString machineFile() const { return machineDir() + "/KilnEncoder/KilnEncoder.conf"; }

    // Writes `text` to `path`, making its folders.
    static void write(const wxString& path, const std::string& text);
    // The file's text; empty when there is none.
    static std::string read(const wxString& path);

private:
    const ScratchDir m_scratch;
    const wxString m_root;
    wxString m_oldHome, m_oldDirs;
    bool m_hadHome = false, m_hadDirs = false;
};

// What a child process printed, and how it ended.
struct ChildRun {
    long status = -1;
    std::vector<wxString> lines; // standard output, line by line
    wxString out;                // the same, one line each
    wxString err;
    bool has(const wxString& line) const { return out.Find(line + "\n") != wxNOT_FOUND; }
    // The rest of each output line that starts with `prefix`, in order.
    std::vector<wxString> after(const wxString& prefix) const;
};

// Runs `command` (a child program of the tests and its arguments) and waits
// for its end, with the configuration folders of `config`, the X11 backend,
// no accessibility bus, and `cwd` as its working folder when given. Each
// variable of `env` replaces the test's own (an empty value: unset).
ChildRun runChild(const wxString& command, const TempConfig& config, const wxString& cwd = wxString(),
                  const wxEnvVariableHashMap& env = wxEnvVariableHashMap());
