#include "settingstest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/utils.h>

TempConfig::TempConfig()
{
    char pattern[] = "/tmp/kiln-settings-XXXXXX";
    m_root = mkdtemp(pattern);
    m_hadHome = wxGetEnv("XDG_CONFIG_HOME", &m_oldHome);
    m_hadDirs = wxGetEnv("XDG_CONFIG_DIRS", &m_oldDirs);
    wxSetEnv("XDG_CONFIG_HOME", userHome());
    wxSetEnv("XDG_CONFIG_DIRS", machineDir());
}

TempConfig::~TempConfig()
{
    if (m_hadHome)
        wxSetEnv("XDG_CONFIG_HOME", m_oldHome);
    else
        wxUnsetEnv("XDG_CONFIG_HOME");
    if (m_hadDirs)
        wxSetEnv("XDG_CONFIG_DIRS", m_oldDirs);
    else
        wxUnsetEnv("XDG_CONFIG_DIRS");
    wxFileName::Rmdir(m_root, wxPATH_RMDIR_RECURSIVE);
}

void TempConfig::write(const wxString& path, const std::string& text)
{
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    std::ofstream out(path.utf8_string(), std::ios::binary);
    out << text;
}

std::string TempConfig::read(const wxString& path)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
