#include "print_agent/ancho.h"

namespace bv {
namespace {

bool esDigito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int AnchoPorDecimasMm(int decimas) {
  if (decimas >= 500 && decimas <= 650) return 58;
  if (decimas >= 700 && decimas <= 850) return 80;
  return 0;
}

int anchoDePapeles(std::span<const int> decimas) {
  bool hay58 = false, hay80 = false;
  for (int d : decimas) {
    const int clase = AnchoPorDecimasMm(d);
    hay58 |= clase == 58;
    hay80 |= clase == 80;
  }
  if (hay58 != hay80) return hay58 ? 58 : 80;
  return 0;
}

int AnchoPorNombre(std::string_view n) {
  // The optional "mm" after the number never changes whether there is a match (without it
  // the "m" is itself the non-digit that must follow), so a scan for a two-digit number
  // with no digit on either side gives the leftmost match of the pattern.
  for (size_t i = 0; i + 2 <= n.size(); ++i) {
    const std::string_view dos = n.substr(i, 2);
    if (dos != "58" && dos != "80") continue;
    if (i > 0 && esDigito(n[i - 1])) continue;
    if (i + 2 < n.size() && esDigito(n[i + 2])) continue;
    return dos == "58" ? 58 : 80;
  }
  return 0;
}

int anchoDeImpresora(std::string_view nombre, std::span<const int> decimas) {
  const int porPapel = anchoDePapeles(decimas);
  return porPapel != 0 ? porPapel : AnchoPorNombre(nombre);
}

}  // namespace bv
