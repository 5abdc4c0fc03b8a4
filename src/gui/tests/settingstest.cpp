/*
 * Points the two XDG variables of the test process into a scratch folder while a TempConfig lives,
 * and runs child programs with the same folders. The constructor keeps the old values and the
 * destructor restores them, so nested objects must end in reverse order. runChild changes only a
 * copy of the environment, never the process's own.
 */
#include "settingstest.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "files.h"

// m_scratch is declared before m_root and so is built first, which the use of its path here needs.
TempConfig::TempConfig() : m_root(wxString::FromUTF8(m_scratch.path()))
{
    // The flags tell an unset variable from an empty one, so that the destructor can restore
    // either.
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
}

void TempConfig::write(const wxString& path, const std::string& text)
{
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    writeFile(path.utf8_string(), text);
}

std::string TempConfig::read(const wxString& path)
{
    return readFile(path.utf8_string());
}

std::vector<wxString> ChildRun::after(const wxString& prefix) const
{
    std::vector<wxString> rests;
    for (const wxString& line : lines)
        if (line.StartsWith(prefix))
            rests.push_back(line.Mid(prefix.length()));
    return rests;
}

ChildRun runChild(const wxString& command, const TempConfig& config, const wxString& cwd,
                  const wxEnvVariableHashMap& variables)
{
    wxExecuteEnv env;
    wxGetEnvMap(&env.env);
    for (const auto& variable : variables) {
        if (variable.second.empty())
            env.env.erase(variable.first);
        else
            env.env[variable.first] = variable.second;
    }
    // Set after the caller's variables, so these four win over entries of the same name.
    env.env["XDG_CONFIG_HOME"] = config.userHome();
    env.env["XDG_CONFIG_DIRS"] = config.machineDir();
    env.env["GDK_BACKEND"] = "x11";
    env.env["NO_AT_BRIDGE"] = "1";
    env.cwd = cwd;
    wxArrayString out, err;
    ChildRun run;
    run.status = wxExecute(command, out, err, wxEXEC_SYNC, &env);
    for (const wxString& line : out) {
        run.lines.push_back(line);
        run.out << line << "\n";
    }
    for (const wxString& line : err)
        run.err << line << "\n";
    return run;
}
