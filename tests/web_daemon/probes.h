// The texts an attacker (or an unlucky name) puts where a page echoes it, and
// the check that a served page carries none of them as markup or script.
#pragma once

#include <string>
#include <vector>

namespace kvtest {

struct Probe {
  const char* text;       // what is stored (at most 20 bytes: it also serves as a unit name)
  const char* dangerous;  // what must not stand in the page as it is ("" when only the round trip counts)
  bool scriptOnly;        // dangerous only inside a script block (a line end)
};

inline const std::vector<Probe>& probes() {
  static const std::vector<Probe> table = {
      {"<svg/onload=alert()>", "<svg", false},  {"\"><script>", "\"><script>", false},
      {"');alert(1);//", "');alert(1)", false}, {"x</script>", "x</script>", false},
      {"db#1&x=2%", "db#1&x", false},           {"a\nb", "a\nb", true},
  };
  return table;
}

// The part of the page where the probe stands unescaped, or "" when it
// stands nowhere.
inline std::string unescaped(const std::string& page, const Probe& probe) {
  if (*probe.dangerous == '\0') return {};
  if (!probe.scriptOnly) {
    const std::size_t at = page.find(probe.dangerous);
    return at == std::string::npos ? std::string() : page.substr(at > 40 ? at - 40 : 0, 120);
  }
  for (std::size_t open = page.find("<script"); open != std::string::npos; open = page.find("<script", open + 1)) {
    const std::size_t close = page.find("</script>", open);
    const std::string block = page.substr(open, close == std::string::npos ? std::string::npos : close - open);
    if (block.find(probe.dangerous) != std::string::npos) return block.substr(0, 200);
  }
  return {};
}

}  // namespace kvtest
