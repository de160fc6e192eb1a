/*
 * Converts between bytes and base64 by regrouping bits: 3 bytes of 8 bits are 4 sextets of 6. Both
 * directions share the alphabet strings; the decoder looks characters up in tables inverted from
 * them once, on first use. It settles length and padding first, then goes through the characters.
 */
#include "base/base64.h"

#include <array>

#include <fmt/format.h>

namespace bv {
namespace {

constexpr std::string_view kEstandar =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte value to its place in the alphabet, 0 to 63, or to -1 when it is not there.
std::array<signed char, 256> inversa(std::string_view alfabeto) {
  std::array<signed char, 256> t{};
  t.fill(-1);
  for (size_t i = 0; i < alfabeto.size(); ++i) {
    t[static_cast<unsigned char>(alfabeto[i])] = static_cast<signed char>(i);
  }
  return t;
}

Error malo(size_t byte) { return Error(fmt::format("base64 no válido en el byte {}", byte)); }

}  // namespace

std::string codificarBase64(std::string_view d, Base64 forma) {
  const std::string_view a = forma == Base64::Estandar ? kEstandar : kUrl;
  std::string r;
  // Groups are rounded up: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters, the exact padded length
  // and enough for the unpadded one.
  r.reserve((d.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto b = [&](size_t k) { return static_cast<unsigned char>(d[k]); };
  for (; i + 3 <= d.size(); i += 3) {
    const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    r += a[v >> 18];
    r += a[(v >> 12) & 63];
    r += a[(v >> 6) & 63];
    r += a[v & 63];
  }
  const size_t resto = d.size() - i;
  if (resto > 0) {
    // One byte left gives 2 characters and two give 3, with the missing bits as zeros: "f" (0x66)
    // is sextets 25 and 32, "Zg", then "==" in the standard form.
    const unsigned v = (b(i) << 16) | (resto == 2 ? b(i + 1) << 8 : 0);
    r += a[v >> 18];
    r += a[(v >> 12) & 63];
    if (resto == 2) r += a[(v >> 6) & 63];
    if (forma == Base64::Estandar) r.append(resto == 2 ? 1 : 2, '=');
  }
  return r;
}

Resultado<std::string> decodificarBase64(std::string_view t, Base64 forma) {
  static const auto kInvEstandar = inversa(kEstandar);
  static const auto kInvUrl = inversa(kUrl);
  const auto& inv = forma == Base64::Estandar ? kInvEstandar : kInvUrl;

  size_t datos = t.size();
  if (forma == Base64::Estandar) {
    // The error names the start of the incomplete group: "Zm9" gives 3 - 3 = 0. At most two "="
    // are then dropped, so "Z===" keeps "Z=" and fails at byte 1.
    if (t.size() % 4 != 0) return malo(t.size() - t.size() % 4);
    while (datos > 0 && t.size() - datos < 2 && t[datos - 1] == '=') --datos;
  } else if (t.size() % 4 == 1) {
    return malo(t.size() - 1);
  }
  std::string r;
  r.reserve(datos / 4 * 3 + 2);
  unsigned acumulado = 0;
  int bits = 0;
  for (size_t i = 0; i < datos; ++i) {
    const signed char v = inv[static_cast<unsigned char>(t[i])];
    if (v < 0) return malo(i);
    acumulado = (acumulado << 6) | static_cast<unsigned>(v);
    bits += 6;
    // The bits held go 6, 12, 10, 8 over a group, so its second, third and fourth sextets each
    // release a byte. Older bits stay above the mask and shift out.
    if (bits >= 8) {
      bits -= 8;
      r.push_back(static_cast<char>((acumulado >> bits) & 0xFF));
    }
  }
  // A lone sextet in the last group cannot stand for a byte.
  if (datos % 4 == 1) return malo(datos - 1);
  return r;
}

}  // namespace bv
