// Text from outside the daemon (controllers, requests, settings, uploaded
// files, the mail server) made safe where a page puts it: HTML text and
// quoted attribute values, script string literals, URL components. Each
// helper takes the text up to its first NUL or its first size characters; a
// null text gives "".
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kWholeText = static_cast<std::size_t>(-1);

// HTML text and attribute values (in double or single quotes): < > & " '
// written as entities.
std::string html_text(const char* text, std::size_t size = kWholeText);
inline std::string html_text(const std::string& text) { return html_text(text.c_str(), text.size()); }
// A fixed-size text field of a record, which need not end in a NUL.
template <std::size_t N>
std::string html_field(const char (&field)[N]) {
  return html_text(field, N);
}

// The inside of a script string literal in either quote: backslash, quotes,
// < > &, line ends, other control characters and the line separators
// U+2028/U+2029 written as escapes, so that the text can neither end the
// string nor the script element ("</script>"), and stays inert inside an
// HTML attribute too.
std::string script_string(const char* text, std::size_t size = kWholeText);
inline std::string script_string(const std::string& text) { return script_string(text.c_str(), text.size()); }

// A URL component: every byte but the letters, digits and - _ . ~ written as
// %XX (as the browsers' encodeURIComponent writes UTF-8 text).
std::string url_component(const char* text, std::size_t size = kWholeText);
inline std::string url_component(const std::string& text) { return url_component(text.c_str(), text.size()); }
