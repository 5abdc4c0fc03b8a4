// The programs' texts in the user's language. Every program (the window,
// kilnenc, kvcinfo) calls startTranslations once at start; from then on
// _(), wxPLURAL and wxGetTranslation give the user's language wherever a
// catalogue for it is installed, and English otherwise.
//
// Catalogues are looked for, in this order, under
//   ../share/locale beside the program (the build tree's bin/ and tests/,
//                   and any install prefix the tree was moved to),
//   the locale folder of the prefix the build was configured with,
// and for the toolkit's own catalogue (wxstd-3.2) also where the toolkit's
// package put it; each as LANG/LC_MESSAGES/DOMAIN.mo.
#pragma once

#include <vector>

#include <wx/string.h>

// The project's catalogue (kiln-encoder.mo).
extern const char* const KILN_TEXT_DOMAIN;

// A language the project ships a catalogue for (English needs none): its
// code as in the settings and catalogue folders, and its own name for it.
struct ShippedLanguage {
    const char* code;
    const char* name;
};
const std::vector<ShippedLanguage>& shippedLanguages();

// Whether `code` is one of shippedLanguages().
bool isShippedLanguage(const wxString& code);

// Sets the C library's locale to the user's (the toolkit's default UI
// locale: GTK's own texts follow it), except for numbers, which are read
// and written as in C in every language (option values, batch lists and the
// codec libraries' option strings must not change with the language). Then
// makes the toolkit's translations and loads the project's catalogue, and
// with `toolkitCatalogue` the toolkit's own (stock buttons and dialogs).
//
// `language` empty: the user's language as the environment says (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG). Otherwise one of shippedLanguages()' codes, or
// "en": that language instead, for the program's texts and GTK's alike.
// Returns false when the C library has no locale for the environment's
// (texts are translated all the same where a catalogue is found).
bool startTranslations(const wxString& language = wxString(), bool toolkitCatalogue = false);

// The folders searched for catalogues, as listed above; the first ones
// first. The toolkit's own search folders come after them.
std::vector<wxString> catalogueFolders();
