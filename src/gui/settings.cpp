#include "gui/settings.h"

#include <memory>

#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include "core/translations.h"

namespace {

const wxString APP_NAME = "KilnEncoder";
const wxString VENDOR_NAME = "Kiln Encoder Project";
const wxString FILE_NAME = "KilnEncoder.conf";

bool s_exists = false;

wxString fileIn(const wxString& folder)
{
    return wxFileName(folder + "/" + APP_NAME, FILE_NAME).GetFullPath();
}

// The configuration store, opened for one load or one save. Loading looks
// in the machine-wide file too; saving opens the user's file alone, since
// the file store skips writing a value equal to one read from the
// machine-wide file, and the saved values must all land in the user's file.
std::unique_ptr<wxFileConfig> openStore(bool withMachineFile)
{
    long style = wxCONFIG_USE_LOCAL_FILE;
    if (withMachineFile)
        style |= wxCONFIG_USE_GLOBAL_FILE;
    auto config = std::make_unique<wxFileConfig>(APP_NAME, VENDOR_NAME, Settings::userFile(),
                                                 withMachineFile ? Settings::machineFile() : wxString(), style);
    config->SetExpandEnvVars(false);
    return config;
}

} // namespace

Settings::Settings()
{
    s_exists = true;
    load();
}

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

bool Settings::exists()
{
    return s_exists;
}

wxString Settings::userFile()
{
    wxString home;
    if (!wxGetEnv("XDG_CONFIG_HOME", &home) || !wxIsAbsolutePath(home))
        home = wxFileName::GetHomeDir() + "/.config";
    return fileIn(home);
}

wxString Settings::machineFile()
{
    wxString dirs;
    if (!wxGetEnv("XDG_CONFIG_DIRS", &dirs) || dirs.empty())
        dirs = "/etc/xdg";
    wxString first;
    for (const wxString& dir : wxStringTokenize(dirs, ":")) {
        if (!wxIsAbsolutePath(dir))
            continue;
        const wxString file = fileIn(dir);
        if (wxFileExists(file))
            return file;
        if (first.empty())
            first = file;
    }
    return first.empty() ? fileIn("/etc/xdg") : first;
}

void Settings::load()
{
    clearLog = false;
    showRequire = true;
    language.clear();
    // A file that cannot be read or parsed gives the defaults, silently.
    wxLogNull quiet;
    auto store = openStore(true);
    bool value = false;
    if (store->Read("clearLog", &value, false))
        clearLog = value;
    if (store->Read("showRequire", &value, true))
        showRequire = value;
    wxString code;
    if (store->Read("language", &code) && (code == "en" || isShippedLanguage(code)))
        language = code;
}

bool Settings::save() const
{
    // Failures at program end are not reported.
    wxLogNull quiet;
    const wxFileName file(userFile());
    if (!wxFileName::Mkdir(file.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return false;
    auto store = openStore(false);
    const bool written = store->Write("clearLog", clearLog) && store->Write("showRequire", showRequire) &&
                         store->Write("language", language);
    return store->Flush() && written;
}
