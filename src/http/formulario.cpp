#include "http/formulario.h"

namespace bv {

std::string escaparFormulario(std::string_view t) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(t.size());
  for (const char c : t) {
    // Unsigned, so that a byte above 127 gives table indexes from 0 to 15: 0xC3 becomes kHex[12]
    // and kHex[3], "%C3". A negative char would index before the table.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '_' || u == '.' || u == '~') {
      r.push_back(c);
    } else if (u == ' ') {
      r.push_back('+');
    } else {
      r.push_back('%');
      r.push_back(kHex[u >> 4]);
      r.push_back(kHex[u & 15]);
    }
  }
  return r;
}

std::string codificarFormulario(const Formulario& campos) {
  std::string r;
  for (const auto& [clave, valor] : campos) {
    if (!r.empty()) r.push_back('&');
    r += escaparFormulario(clave);
    r.push_back('=');
    r += escaparFormulario(valor);
  }
  return r;
}

namespace {

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> desescaparFormulario(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '+') {
      r.push_back(' ');
    } else if (t[i] == '%') {
      // Both digits must exist: in "%4" i is 0 and 0 + 2 reaches the size 2, so nothing is read
      // past the end.
      if (i + 2 >= t.size()) return std::nullopt;
      const int a = valorHex(t[i + 1]), b = valorHex(t[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      r.push_back(static_cast<char>(a * 16 + b));
      i += 2;
    } else {
      r.push_back(t[i]);
    }
  }
  return r;
}

std::vector<std::pair<std::string, std::string>> decodificarFormulario(std::string_view t) {
  std::vector<std::pair<std::string, std::string>> pares;
  while (!t.empty()) {
    const size_t amp = t.find('&');
    const std::string_view par = t.substr(0, amp);
    t = amp == std::string_view::npos ? std::string_view() : t.substr(amp + 1);
    if (par.empty()) continue;
    const size_t igual = par.find('=');
    auto clave = desescaparFormulario(par.substr(0, igual));
    auto valor = desescaparFormulario(igual == std::string_view::npos ? std::string_view()
                                                                      : par.substr(igual + 1));
    if (clave && valor) pares.emplace_back(std::move(*clave), std::move(*valor));
  }
  return pares;
}

}  // namespace bv
