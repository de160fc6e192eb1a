#include "shell/lnk.h"

#include "base/utf8.h"

namespace bv {
namespace {

void u16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}

void u32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void utf16le(std::string& b, std::u16string_view t) {
  for (const char16_t c : t) u16(b, static_cast<std::uint16_t>(c));
}

// The single-byte path: ASCII as itself, every other character as one "?".
std::string unByte(std::string_view t) {
  std::string r;
  for (size_t pos = 0; pos < t.size();) {
    const char32_t c = leerUtf8(t, pos);
    r.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return r;
}

// CountCharacters is 16 bits: a longer text (never a path or a name) is cut, and never in
// the middle of a surrogate pair.
void cadena(std::string& b, std::string_view texto) {
  std::u16string t = utf16De(texto);
  if (t.size() > 0xFFFF) {
    size_t largo = 0xFFFF;
    if (t[largo - 1] >= 0xD800 && t[largo - 1] <= 0xDBFF) --largo;
    t.resize(largo);
  }
  u16(b, static_cast<std::uint16_t>(t.size()));
  utf16le(b, t);
}

}  // namespace

std::string accesoLnk(std::string_view destino, std::string_view carpeta,
                      std::string_view argumentos, std::string_view descripcion,
                      std::int32_t indiceIcono, std::string_view icono) {
  const std::string ruta8 = unByte(destino);
  const std::u16string ruta16 = utf16De(destino);
  const std::uint32_t n = static_cast<std::uint32_t>(ruta8.size() + 1);
  const std::uint32_t u = static_cast<std::uint32_t>(2 * ruta16.size() + 2);

  std::string b;
  b.reserve(76 + n + u + 56 +
            2 * (destino.size() + carpeta.size() + argumentos.size() + descripcion.size()) + 16);

  // Shell link header.
  u32(b, 0x4C);
  b.append("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  u32(b, argumentos.empty() ? 0xD6 : 0xF6);
  u32(b, 0x20);        // FILE_ATTRIBUTE_ARCHIVE
  b.append(24, '\0');  // creation, access and write times
  u32(b, 0);           // file size
  u32(b, static_cast<std::uint32_t>(indiceIcono));
  u32(b, 1);           // SW_SHOWNORMAL
  b.append(12, '\0');  // hot key and reserved fields

  // LinkInfo with a VolumeID and the local base path in both forms.
  u32(b, n + u + 56);
  u32(b, 36);
  u32(b, 1);  // VolumeIDAndLocalBasePath
  u32(b, 36);
  u32(b, 53);
  u32(b, 0);
  u32(b, n + 53);
  u32(b, n + 54);
  u32(b, n + u + 54);
  u32(b, 17);  // VolumeID: size, DRIVE_FIXED, serial, label offset, label
  u32(b, 3);
  u32(b, 0);
  u32(b, 16);
  b.push_back('\0');
  b += ruta8;
  b.push_back('\0');
  b.push_back('\0');  // CommonPathSuffix
  utf16le(b, ruta16);
  b.append(2, '\0');
  b.append(2, '\0');  // CommonPathSuffixUnicode

  cadena(b, descripcion);
  cadena(b, carpeta);
  if (!argumentos.empty()) cadena(b, argumentos);
  cadena(b, icono);

  b.append(4, '\0');  // TerminalBlock
  return b;
}

}  // namespace bv
