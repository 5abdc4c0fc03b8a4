// The settings in the user's configuration file, with the machine-wide
// file behind it, in temporary configuration folders.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/utils.h>

#include "gui/settings.h"
#include "guitest.h"
#include "settingstest.h"

namespace {

// Runs first in this program: nothing has used the settings yet.
TEST(Settings, FirstUseLoadsTheStoredValues)
{
    // The one instance lasts for the whole process, so in another test order the first use may
    // already be over; the test then skips itself instead of failing. exists() has to be asked
    // before the first instance().
    if (Settings::exists())
        GTEST_SKIP() << "the settings were used before this test";
    TempConfig config;
    // The file must be in place before instance() is first called, as no load() follows here. Both
    // values are the opposite of the defaults (false and true), so defaults alone cannot pass.
    TempConfig::write(config.userFile(), "clearLog=1\nshowRequire=0\n");
    Settings& settings = Settings::instance();
    EXPECT_TRUE(Settings::exists());
    EXPECT_TRUE(settings.clearLog);
    EXPECT_FALSE(settings.showRequire);
    EXPECT_EQ(&Settings::instance(), &settings);
}

// The loops below set and unset the variables freely, because the destructor of config puts back
// what was there before the test.
TEST(Settings, FilesInTheXdgPlaces)
{
    TempConfig config;
    EXPECT_EQ(Settings::userFile(), config.userFile());
    EXPECT_EQ(Settings::machineFile(), config.machineFile());

    wxString home;
    wxGetEnv("HOME", &home);
    struct {
        const char* what;
        const char* value; // nullptr: unset
    } homes[] = {{"XDG_CONFIG_HOME unset", nullptr},
                 {"XDG_CONFIG_HOME empty", ""},
                 {"XDG_CONFIG_HOME relative (ignored)", "relative/config"}};
    // All three rows expect the same path under the home folder: an empty or relative value counts
    // as if the variable were unset.
    for (const auto& c : homes) {
        SCOPED_TRACE(c.what);
        if (c.value == nullptr)
            wxUnsetEnv("XDG_CONFIG_HOME");
        else
            wxSetEnv("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(Settings::userFile(), wxFileName::GetHomeDir() + "/.config/KilnEncoder/KilnEncoder.conf");
    }

    // The first folder of the list that holds the file; else the first one.
    // Relative folders are ignored: they would depend on the working folder.
    const wxString second = config.root() + "/second";
    const wxString secondFile = second + "/KilnEncoder/KilnEncoder.conf";
    // Of the three machine-wide folders only this one gets a file, so the first row passes only if
    // the search goes on past machineDir().
    TempConfig::write(secondFile, "clearLog=1\n");
    const wxString third = config.root() + "/third";
    struct {
        const char* what;
        wxString value; // empty: unset
        wxString file;
    } machines[] = {
        {"the second holds the file", config.machineDir() + ":" + second, secondFile},
        {"neither holds it", config.machineDir() + ":" + third, config.machineFile()},
        {"a relative folder first (ignored)", "relative/xdg:" + third, third + "/KilnEncoder/KilnEncoder.conf"},
        {"only relative folders", "relative/xdg:xdg", "/etc/xdg/KilnEncoder/KilnEncoder.conf"},
        {"unset", "", "/etc/xdg/KilnEncoder/KilnEncoder.conf"},
    };
    // In the third row the relative entry drops out, which makes third the first folder left; it
    // holds no file, but is still the answer as the fallback. With only relative entries nothing
    // is left, and the result is the same as for an unset variable.
    for (const auto& c : machines) {
        SCOPED_TRACE(c.what);
        if (c.value.empty())
            wxUnsetEnv("XDG_CONFIG_DIRS");
        else
            wxSetEnv("XDG_CONFIG_DIRS", c.value);
        EXPECT_EQ(Settings::machineFile(), c.file);
    }
}

TEST(Settings, LoadFromUserAndMachineFiles)
{
    struct {
        const char* what;
        // An empty string is not the same as nullptr here: it makes a file without keys, which
        // must still let the machine-wide values through.
        const char* user;    // nullptr: no file
        const char* machine; // nullptr: no file
        bool clearLog, showRequire;
    } cases[] = {
        {"nothing stored: defaults", nullptr, nullptr, false, true},
        {"both keys in the user file", "clearLog=1\nshowRequire=0\n", nullptr, true, false},
        {"both keys only machine-wide", nullptr, "clearLog=1\nshowRequire=0\n", true, false},
        {"user file wins where it has the key", "showRequire=1\n", "clearLog=1\nshowRequire=0\n", true, true},
        {"empty user file, machine-wide values", "", "showRequire=0\n", false, false},
        {"values the store does not hold as booleans", "clearLog=perhaps\nshowRequire=\n", nullptr, false, true},
        {"a key in a group is not the key", "[General]\nclearLog=1\n", nullptr, false, true},
        {"lines that are not entries", "[[[\n=\nclearLog\n\x01\x02\xff\n", nullptr, false, true},
    };
    // The fallback goes key by key, not file by file. With showRequire=1 in the user file and
    // clearLog=1, showRequire=0 in the machine-wide one, clearLog comes from the second and
    // showRequire from the first, so both end up true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scratch folder for each row, so that no file of an earlier row is found.
        TempConfig config;
        if (c.user != nullptr)
            TempConfig::write(config.userFile(), c.user);
        if (c.machine != nullptr)
            TempConfig::write(config.machineFile(), c.machine);
        Settings& settings = Settings::instance();
        // The instance is shared by all rows and tests. Starting from the opposite of the expected
        // values shows that load() sets both fields, also where it has only a default to give.
        settings.clearLog = !c.clearLog;
        settings.showRequire = !c.showRequire;
        {
            // The file store asserts on an entry without a name ("="); in
            // the program assertions do nothing and the line is skipped.
            ExpectedAsserts storeAsserts;
            settings.load();
        }
        EXPECT_EQ(settings.clearLog, c.clearLog);
        EXPECT_EQ(settings.showRequire, c.showRequire);
    }
}

TEST(Settings, LanguageIsTheSystemsUnlessAShippedOneIsStored)
{
    struct {
        const char* what;
        const char* user;    // nullptr: no file
        const char* machine; // nullptr: no file
        // An empty result stands for the system's language. A key stored with an empty value is
        // still a choice: "language=" in the user file stops the fallback to the machine-wide
        // "fr".
        const char* language;
    } cases[] = {
        {"nothing stored: the system's", nullptr, nullptr, ""},
        {"German", "language=de\n", nullptr, "de"},
        {"English, though the system's may be another", "language=en\n", nullptr, "en"},
        {"machine-wide French", nullptr, "language=fr\n", "fr"},
        {"the user's Spanish over machine-wide French", "language=es\n", "language=fr\n", "es"},
        {"the user's choice of the system's over machine-wide French", "language=\n", "language=fr\n", ""},
        {"a language without a catalogue", "language=it\n", nullptr, ""},
        {"a code in another spelling", "language=DE\n", nullptr, ""},
        {"a locale name", "language=de_DE.UTF-8\n", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempConfig config;
        if (c.user != nullptr)
            TempConfig::write(config.userFile(), c.user);
        if (c.machine != nullptr)
            TempConfig::write(config.machineFile(), c.machine);
        Settings& settings = Settings::instance();
        // No row expects this text, so a load() that left the field alone would fail even where
        // the result is empty.
        settings.language = "unchanged";
        settings.load();
        EXPECT_EQ(settings.language, c.language);
    }
}

TEST(Settings, UnreadableUserFileGivesTheDefaults)
{
    TempConfig config;
    // A folder where the file should be.
    ASSERT_TRUE(wxFileName::Mkdir(config.userFile(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    Settings& settings = Settings::instance();
    // All three fields start away from their defaults, so the checks below show that load() resets
    // them when the file cannot be read.
    settings.clearLog = true;
    settings.showRequire = false;
    settings.language = "de";
    settings.load();
    EXPECT_FALSE(settings.clearLog);
    EXPECT_TRUE(settings.showRequire);
    EXPECT_EQ(settings.language, "");
}

TEST(Settings, SaveWritesEveryKeyToTheUserFile)
{
    TempConfig config;
    // showRequire=0 differs from the default, so finding it in the user file later proves that it
    // came from here.
    const std::string machine = "clearLog=0\nshowRequire=0\n";
    TempConfig::write(config.machineFile(), machine);
    Settings& settings = Settings::instance();
    settings.load();
    // Without this the later checks on showRequire would say nothing about the machine-wide value.
    ASSERT_FALSE(settings.showRequire);
    settings.clearLog = true;
    settings.language = "fr";

    // The user's folder does not exist yet: saving makes it.
    ASSERT_FALSE(wxFileName::DirExists(config.userHome()));
    ASSERT_TRUE(settings.save());
    const std::string user = TempConfig::read(config.userFile());
    // The line end belongs to the text searched for: it keeps a longer value such as clearLog=10
    // from matching.
    EXPECT_NE(user.find("clearLog=1\n"), std::string::npos) << user;
    // The value that came from the machine-wide file lands in the user's.
    EXPECT_NE(user.find("showRequire=0\n"), std::string::npos) << user;
    EXPECT_NE(user.find("language=fr\n"), std::string::npos) << user;
    // A bracket would mean a group header, and load() does not take keys from a group.
    EXPECT_EQ(user.find('['), std::string::npos) << "keys at the root: " << user;
    EXPECT_EQ(TempConfig::read(config.machineFile()), machine);

    // Read back without the machine-wide file: the user's file holds all.
    wxRemoveFile(config.machineFile());
    // The instance still holds the saved values, so they are changed first; otherwise the checks
    // would pass without reading anything.
    settings.clearLog = false;
    settings.showRequire = true;
    settings.language.clear();
    settings.load();
    EXPECT_TRUE(settings.clearLog);
    EXPECT_FALSE(settings.showRequire);
    EXPECT_EQ(settings.language, "fr");

    // Saving again replaces the values; other lines of the file stay.
    TempConfig::write(config.userFile(), "# mine\nclearLog=1\nshowRequire=0\nother=7\n");
    settings.clearLog = false;
    settings.showRequire = true;
    settings.language.clear();
    // There is no load() after the file was rewritten: the values in memory must win over those in
    // the file.
    ASSERT_TRUE(settings.save());
    const std::string again = TempConfig::read(config.userFile());
    EXPECT_NE(again.find("clearLog=0\n"), std::string::npos) << again;
    EXPECT_NE(again.find("showRequire=1\n"), std::string::npos) << again;
    EXPECT_NE(again.find("other=7\n"), std::string::npos) << again;
    // The key is written even when empty. If it were left out, a machine-wide language would take
    // over at the next load().
    EXPECT_NE(again.find("language=\n"), std::string::npos) << "the system's language, stored: " << again;
}

TEST(Settings, SaveWhereNoFolderCanBeMadeFailsQuietly)
{
    TempConfig config;
    // The user's configuration folder is a file.
    TempConfig::write(config.userHome(), "not a folder");
    Settings& settings = Settings::instance();
    settings.load();
    // With a plain file at userHome() the folder below it cannot be made, and the return value
    // must report that.
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(TempConfig::read(config.userHome()), "not a folder");
}

} // namespace
