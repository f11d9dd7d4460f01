#include "tray/i18n.hpp"

#include <algorithm>
#include <array>
#include <clocale>

namespace kova::i18n {

void use_user_language(const std::string& locale_dir) {
  // Not LC_ALL: LC_NUMERIC would give strtod and printf a decimal comma in many languages.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
  bindtextdomain(kTextDomain, locale_dir.c_str());
  // Every text goes to UTF-8 consumers (GTK, D-Bus, the page, the terminal of a UTF-8 desktop).
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string header_language(std::string_view header) {
  constexpr std::string_view kField = "Language:";
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(at, end - at);
    if (line.starts_with(kField)) {
      line.remove_prefix(kField.size());
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
      // A language code is letters, digits, '_', '@' and '-'; anything else is no language.
      const bool plain =
          !line.empty() && line.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@-") == std::string_view::npos;
      return plain ? std::string(line) : std::string("en");
    }
    at = end + 1;
  }
  return "en";
}

std::string fill(std::string_view text, std::initializer_list<Placeholder> values) {
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto* value = std::ranges::find(values, name, &Placeholder::name);
    out += text.substr(at, open - at);
    if (value != values.end()) {
      out += value->value;
      at = close + 1;
    } else {
      out += '{';
      at = open + 1;
    }
  }
  out += text.substr(at);
  return out;
}

bool is_rtl_language(std::string_view code) {
  const std::string_view base = code.substr(0, code.find_first_of("_@.-"));
  constexpr std::array<std::string_view, 11> kRtl = {"ar", "dv", "fa", "he", "ks", "ku",
                                                     "ps", "sd", "ug", "ur", "yi"};
  return std::ranges::find(kRtl, base) != kRtl.end();
}

std::string catalogue_language() {
  // The empty id's translation is the header of the catalogue gettext picked; with none picked
  // it is the empty id itself.
  return header_language(dgettext(kTextDomain, ""));
}

}  // namespace kova::i18n
