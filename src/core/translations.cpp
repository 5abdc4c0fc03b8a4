#include "core/translations.h"

#include <algorithm>
#include <clocale>
#include <cstring>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/arrstr.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

const char* const KILN_TEXT_DOMAIN = "kiln-encoder";

const std::vector<ShippedLanguage>& shippedLanguages()
{
    static const std::vector<ShippedLanguage> languages = {
        {"de", "Deutsch"},
        {"fr", "Français"},
        {"es", "Español"},
    };
    return languages;
}

bool isShippedLanguage(const wxString& code)
{
    for (const ShippedLanguage& language : shippedLanguages())
        if (code == language.code)
            return true;
    return false;
}

std::vector<wxString> catalogueFolders()
{
    std::vector<wxString> folders;
    wxFileName beside(wxStandardPaths::Get().GetExecutablePath());
    if (beside.IsOk() && !beside.GetPath().empty()) {
        beside.SetFullName(wxString());
        beside.RemoveLastDir();
        beside.AppendDir("share");
        beside.AppendDir("locale");
        folders.push_back(beside.GetPath());
    }
#ifdef KILN_LOCALE_DIR
    const wxString configured = wxString::FromUTF8(KILN_LOCALE_DIR);
    if (std::find(folders.begin(), folders.end(), configured) == folders.end())
        folders.push_back(configured);
#endif
    return folders;
}

namespace {

// The first language of LANGUAGE, gettext's list of the user's languages in
// the order they prefer them ("fr_CA:fr:de"), that the project ships or that
// is English; empty when there is none. The list comes before the locale's
// own language, as for GTK's texts (the toolkit would take the locale's).
wxString listedLanguage()
{
    wxString list;
    if (!wxGetEnv("LANGUAGE", &list))
        return wxString();
    for (const wxString& entry : wxSplit(list, ':', '\0')) {
        const wxString code = entry.BeforeFirst('_').BeforeFirst('.').BeforeFirst('@');
        if (code == "en" || isShippedLanguage(code))
            return code;
    }
    return wxString();
}

} // namespace

bool startTranslations(const wxString& language, bool toolkitCatalogue)
{
    const bool located = wxUILocale::UseDefault();
    // Numbers as in C whatever the language: "0.5" is read and written
    // alike everywhere (option values, batch lists, the codec libraries'
    // option strings parsed with strtod).
    std::setlocale(LC_NUMERIC, "C");

    const bool chosen = language == "en" || isShippedLanguage(language);
    const wxString listed = chosen ? wxString() : listedLanguage();
    if (chosen || !listed.empty()) {
        // GTK and the C library look their texts up with gettext, which
        // prefers LANGUAGE to the locale's own language, unless the locale
        // is plain C: then a UTF-8 C locale lets LANGUAGE count.
        if (chosen)
            wxSetEnv("LANGUAGE", language);
        const char* messages = std::setlocale(LC_MESSAGES, nullptr);
        if (messages == nullptr || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
            std::setlocale(LC_MESSAGES, "C.UTF-8");
    }

    for (const wxString& folder : catalogueFolders())
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder);

    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    if (chosen)
        translations->SetLanguage(language);
    else if (!listed.empty())
        translations->SetLanguage(listed);
    {
        // A language without a catalogue is English, silently.
        wxLogNull quiet;
        if (toolkitCatalogue)
            translations->AddStdCatalog();
        translations->AddCatalog(KILN_TEXT_DOMAIN, wxLANGUAGE_ENGLISH_US);
    }
    return located;
}
