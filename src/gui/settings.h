// The program's persistent settings, kept in the user's configuration
// file: $XDG_CONFIG_HOME/KilnEncoder/KilnEncoder.conf (~/.config when
// XDG_CONFIG_HOME is unset). A key missing there is looked up in the
// machine-wide file, KilnEncoder/KilnEncoder.conf under the first folder of
// $XDG_CONFIG_DIRS that holds one (/etc/xdg when unset); writes always go to
// the user's file.
#pragma once

#include <wx/string.h>

class Settings {
public:
    // The one instance; the first call loads it.
    static Settings& instance();
    // Whether instance() has been called (and so the settings loaded).
    static bool exists();

    // Sets the defaults, then reads every key from the configuration files.
    // A missing or unreadable file or value leaves the default.
    void load();
    // Writes every key to the user's file, creating its folder when needed.
    // Returns false when the file could not be written (nothing is shown).
    bool save() const;

    static wxString userFile();
    static wxString machineFile();

    bool clearLog = false;   // "clearLog": clear the log at the start of each session
    bool showRequire = true; // "showRequire": show the requirements dialog at start-up
    // "language": the language of the window's texts from the next start
    // on; empty for the system's, else "en" or a shipped catalogue's code
    // (shippedLanguages()). Anything else read from the file is the system's.
    wxString language;

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    Settings();
    ~Settings() = default;
};
