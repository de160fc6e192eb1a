/*
 * Checks the link bytes in two ways: by reading fields at fixed offsets against lengths worked out
 * by hand, and by giving a written file to lnkinfo and searching its printed text. The offset
 * tests rest on a header of 76 bytes, the LinkInfo block right after it, and the single-byte path
 * 53 bytes into that block. The readers here are separate from the writers they test, so a mistake
 * in byte order cannot cancel itself out.
 */
#include "shell/lnk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "apoyo/temporal.h"
#include "base/utf8.h"

namespace bv {
namespace {

// Goes from the last byte down, so 4C 00 00 00 gives 0x4C. The cast keeps a byte of 0x80 or more
// from being sign-extended where char is signed.
std::uint32_t u32(const std::string& b, size_t pos) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[pos + i]);
  return v;
}
std::uint16_t u16(const std::string& b, size_t pos) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[pos]) |
                                    (static_cast<unsigned char>(b[pos + 1]) << 8));
}

// What an independent reader (lnkinfo, from Debian's liblnk-utils) makes of the file.
std::string lnkinfo(const std::string& bytes) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::escribirArchivo(dir / "a.lnk", bytes);
  std::string salida;
  FILE* f = ::popen(("lnkinfo '" + (dir / "a.lnk") + "' 2>&1").c_str(), "r");
  // A missing lnkinfo does not end here: the shell still starts, and its complaint comes back as
  // text through 2>&1.
  if (f == nullptr) return "";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
  ::pclose(f);
  return salida;
}

const std::string kExe = "C:\\Users\\José\\AppData\\Local\\Brevanto\\Brevanto TPV.exe";
const std::string kCarpeta = "C:\\Users\\José\\AppData\\Local\\Brevanto";

TEST(Lnk, CabeceraLinkInfoYTamano) {
  struct Caso {
    std::string argumentos;
    std::uint32_t banderas;
    int cadenas;
  };
  // Description, folder and icon make three entries; arguments add a fourth and set bit 0x20, the
  // difference between 0xD6 and 0xF6.
  for (const auto& c : {Caso{"", 0xD6, 3}, Caso{"--segundo-plano", 0xF6, 4}}) {
    const std::string b = accesoLnk(kExe, kCarpeta, c.argumentos, "Brevanto TPV", 0, kExe);
    EXPECT_EQ(u32(b, 0), 0x4Cu);
    EXPECT_EQ(b.substr(4, 16),
              std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
    EXPECT_EQ(u32(b, 20), c.banderas);
    EXPECT_EQ(u32(b, 24), 0x20u);
    EXPECT_EQ(u32(b, 60), 1u);

    // "José" has 4 characters: one byte each in the single-byte path, one code unit each
    // in UTF-16; the accented one is a "?" there.
    // 53 characters: N is 54 bytes, U is 108.
    const std::uint32_t n = 53 + 1, u = 2 * 53 + 2;
    ASSERT_EQ(kExe.size(), 54u);  // "é" takes two bytes of UTF-8
    EXPECT_EQ(u32(b, 76), n + u + 56);
    EXPECT_EQ(u32(b, 76 + 24), n + 53);
    EXPECT_EQ(u32(b, 76 + 28), n + 54);
    EXPECT_EQ(u32(b, 76 + 32), n + u + 54);
    EXPECT_EQ(b.substr(76 + 53, n),
              "C:\\Users\\Jos?\\AppData\\Local\\Brevanto\\Brevanto TPV.exe" + std::string(1, '\0'));

    // Without texts the file takes 76 + 218 + 4 = 298 bytes. Each text present adds a 2-byte count
    // and 2 bytes per code unit: 26 for "Brevanto TPV".
    size_t tamano = 76 + (n + u + 56) + 4;
    for (const std::string& s : {std::string("Brevanto TPV"), kCarpeta, c.argumentos, kExe}) {
      if (!s.empty()) tamano += 2 + 2 * utf16De(s).size();
    }
    EXPECT_EQ(b.size(), tamano);
    EXPECT_EQ(b.substr(b.size() - 4), std::string(4, '\0'));
    // The string entries: count the ones present by walking them.
    size_t pos = 76 + n + u + 56;
    int entradas = 0;
    // Stops when just the four closing bytes remain; otherwise their zeros would count as two
    // empty entries.
    while (pos + 4 < b.size()) {
      pos += 2 + 2 * u16(b, pos);
      ++entradas;
    }
    EXPECT_EQ(entradas, c.cadenas);
  }
}

TEST(Lnk, FueraDelPlanoBasicoCuentaDosUnidades) {
  const std::string b = accesoLnk("C:\\🍺\\x.exe", "C:\\🍺", "", "Bar 🍺", -3, "C:\\🍺\\x.exe");
  EXPECT_EQ(u32(b, 56), static_cast<std::uint32_t>(-3));
  const std::uint32_t n = 10 + 1, u = 2 * 11 + 2;  // one "?" for the beer, two code units
  EXPECT_EQ(u32(b, 76), n + u + 56);
  EXPECT_EQ(b.substr(76 + 53, n), std::string("C:\\?\\x.exe\0", n));
  EXPECT_EQ(u16(b, 76 + n + u + 56), 6);  // "Bar 🍺"
}

TEST(Lnk, LoLeeUnLectorIndependiente) {
  const std::string salida =
      lnkinfo(accesoLnk(kExe, kCarpeta, "--segundo-plano", "Abrir el TPV", 0, kExe));
  ASSERT_NE(salida.find("Windows Shortcut information"), std::string::npos) << salida;
  for (const std::string& linea :
       {"Local path\t\t\t: " + kExe, "Working directory\t\t: " + kCarpeta,
        std::string("Command line arguments\t\t: --segundo-plano"),
        std::string("Description\t\t\t: Abrir el TPV"), "Icon location\t\t\t: " + kExe,
        std::string("Icon index\t\t\t: 0"), std::string("Drive type\t\t\t: Fixed (3)")}) {
    EXPECT_NE(salida.find(linea), std::string::npos) << linea << "\n" << salida;
  }
  // Without arguments both the flag and the entry must go: were just one dropped, the reader would
  // take the texts after it for the wrong fields.
  const std::string sin = lnkinfo(accesoLnk(kExe, kCarpeta, "", "Brevanto TPV", 0, kExe));
  EXPECT_EQ(sin.find("Command line arguments"), std::string::npos) << sin;
  EXPECT_NE(sin.find("Description\t\t\t: Brevanto TPV"), std::string::npos) << sin;
}

}  // namespace
}  // namespace bv
