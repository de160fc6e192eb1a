/*
 * Joins program and arguments with spaces, quoting in UTF-16 where needed, then widens the result.
 */
#include "base/linea_windows.h"

#include "base/utf8.h"

namespace bv {
namespace {

// Backslashes only matter in front of a quote.
void anadirArgumento(std::u16string& linea, const std::string& arg) {
  const std::u16string a = utf16De(arg);
  if (!linea.empty()) linea.push_back(u' ');
  // An empty argument needs quotes too, or it would vanish from the line.
  if (!a.empty() && a.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
    linea += a;
    return;
  }
  linea.push_back(u'"');
  size_t barras = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      ++barras;
      continue;
    }
    // One backslash before a quote becomes three: two for itself, one to escape the quote.
    linea.append(c == u'"' ? barras * 2 + 1 : barras, u'\\');
    barras = 0;
    linea.push_back(c);
  }
  // Doubled so that the closing quote is not escaped.
  linea.append(barras * 2, u'\\');
  linea.push_back(u'"');
}

}  // namespace

std::wstring lineaDeOrdenes(const std::string& programa, const std::vector<std::string>& args) {
  std::u16string linea;
  anadirArgumento(linea, programa);
  for (const auto& a : args) anadirArgumento(linea, a);
  return std::wstring(linea.begin(), linea.end());
}

}  // namespace bv
