// The program's texts in the user's language, through glibc's own gettext (<libintl.h>): the
// layers that show texts (the tray model, notifications, --help) stay free of GLib, which the
// usual wrapper header would bring in. Log lines stay English and do not go through here.
#pragma once

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace kova::i18n {

// The catalogues' name: /usr/share/locale/LANG/LC_MESSAGES/kovalix-desktop.mo.
inline constexpr const char* kTextDomain = "kovalix-desktop";

// `msgid` in the user's language; `msgid` itself when there is no translation.
inline const char* tr(const char* msgid) {
  return dgettext(kTextDomain, msgid);
}

// The form of a counted text for `n` in the user's language (`one` / `other` in English).
inline const char* trn(const char* one, const char* other, unsigned long n) {
  return dngettext(kTextDomain, one, other, n);
}

// Takes the user's language for messages and character type from the environment (LC_ALL,
// LC_MESSAGES, LANG; LANGUAGE as gettext reads it) and binds the catalogues in `locale_dir`.
// Numbers keep the C locale: the program reads and writes JSON and logs, whose numbers must not
// take a decimal comma. Call before any thread starts (setlocale is not thread-safe).
void use_user_language(const std::string& locale_dir);

// The language gettext chose for the program's catalogue ("de", "pt_BR"), as written in that
// catalogue's header; "en" when it chose none (an English, C or POSIX locale, or a language
// without a catalogue), when the catalogue is damaged or names no language.
std::string catalogue_language();

struct Placeholder {
  std::string_view name;
  std::string_view value;
};

// `text` with each "{name}" placeholder replaced by its value, in one pass (a value that holds a
// placeholder's spelling is left as it is), as the page's texts do it: the catalogue shares such
// texts between the page and the tray. Unknown placeholders stay.
std::string fill(std::string_view text, std::initializer_list<Placeholder> values);

// Whether the language (a gettext code: "ar", "he_IL") is written right to left.
bool is_rtl_language(std::string_view code);

// The language named in a catalogue's header ("Language: de\n..."), or "en" when it names none.
std::string header_language(std::string_view header);

}  // namespace kova::i18n

// The usual gettext spellings: _() translates where it stands, N_() only marks a text for the
// catalogue (it is translated where it is shown).
#define _(msgid) ::kova::i18n::tr(msgid)
#define N_(msgid) msgid
