// Temporary configuration folders for the tests of the settings: while alive,
// XDG_CONFIG_HOME and XDG_CONFIG_DIRS point into a fresh folder of its own.
#pragma once

#include <string>

#include <wx/string.h>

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
    wxString m_root;
    wxString m_oldHome, m_oldDirs;
    bool m_hadHome = false, m_hadDirs = false;
};
