/*
 * Both functions copy their input byte by byte into a new string, so multi-byte UTF-8 characters
 * pass through intact.
 */
#include "textout.h"

std::string csvCell(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != '\0') kept += c;
  std::string q = "\"";
  // Tests kept, not text, so a NUL before "=" cannot hide it.
  if (!kept.empty() && std::string("=+-@\t\r").find(kept[0]) != std::string::npos) q += '\'';
  for (char c : kept) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // A single pass never re-escapes its own output: "<" gives "&lt;", not "&amp;lt;".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}
