#include "pages/html_text.h"

std::string html_text(const char* text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && i < size && text[i] != '\0'; ++i) {
    switch (text[i]) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += text[i];
    }
  }
  return out;
}
