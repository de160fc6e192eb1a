/*
 * Checks pasted connection codes and the saved settings file. The code tests build most of their
 * input with codigo, which wraps JSON as LeerCodigo expects it, and compare the resulting Config
 * or the exact error text. The file tests work in a temporary folder and look at what is on disk
 * as well as at what CargarConfig reads back.
 */
#include "print_agent/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/temporal.h"
#include "base/base64.h"

namespace bv {
namespace {

std::string codigo(const std::string& json, bool relleno = false) {
  std::string b = codificarBase64(json, Base64::UrlSinRelleno);
  // The outer % 4 turns a pad of 4 into 0. The first JSON in Validos is 53 bytes, which gives 71
  // characters and so one =.
  if (relleno) b.append((4 - b.size() % 4) % 4, '=');
  return "BV1:" + b;
}

const char* const kPrefijo = "el código debe empezar por BV1:";
const char* const kInvalido = "el código no es válido: cópialo entero";

TEST(Codigo, Validos) {
  const std::string j = R"({"url":"https://bar.brevanto.es///","token":"abc123"})";
  // Padding, surrounding blanks, capital keys and an extra key must all lead to the same Config.
  for (const std::string& c :
       {codigo(j), codigo(j, true), "  \n" + codigo(j) + "\r\n\t",
        codigo(R"({"URL":"https://bar.brevanto.es","TOKEN":"abc123","x":1})")}) {
    const auto r = LeerCodigo(c);
    ASSERT_TRUE(r) << c << ": " << r.error().Mensaje();
    EXPECT_EQ(*r, (Config{"https://bar.brevanto.es", "abc123"}));
  }
  const auto http = LeerCodigo(codigo(R"({"url":"http://127.0.0.1:9181","token":"t"})"));
  ASSERT_TRUE(http);
  EXPECT_EQ(http->URL, "http://127.0.0.1:9181");
}

TEST(Codigo, Invalidos) {
  const std::string bueno = codigo(R"({"url":"https://x.es","token":"t"})");
  struct Caso {
    std::string texto;
    const char* error;
  };
  const Caso casos[] = {
      {"", kPrefijo},
      {"BV1", kPrefijo},
      {"bv1:" + bueno.substr(4), kPrefijo},
      {"xBV1:" + bueno.substr(4), kPrefijo},
      {bueno.substr(0, bueno.size() - 5), kInvalido},  // cut short
      {"BV1:", kInvalido},
      {"BV1:$$$$", kInvalido},
      {codigo("no es json"), kInvalido},
      {codigo(R"(["https://x.es","t"])"), kInvalido},
      {codigo(R"({"url":"https://x.es"})"), kInvalido},
      {codigo(R"({"url":"https://x.es","token":""})"), kInvalido},
      {codigo(R"({"url":"https://x.es","token":5})"), kInvalido},
      {codigo(R"({"url":"ftp://x.es","token":"t"})"), kInvalido},
      {codigo(R"({"url":"HTTPS://x.es","token":"t"})"), kInvalido},
      {codigo(R"({"token":"t"})"), kInvalido},
      {codigo(R"({"url":"http://","token":"t"})"), kInvalido},
      {codigo(R"({"url":"https:///","token":"t"})"), kInvalido},
      {codigo(R"({"url":"https:////x.es","token":"t"})"), kInvalido},
  };
  for (const auto& c : casos) {
    const auto r = LeerCodigo(c.texto);
    ASSERT_FALSE(r) << c.texto;
    EXPECT_EQ(r.error().Mensaje(), c.error) << c.texto;
  }
}

TEST(ConfigJson, GuardarYCargar) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string ruta = dir / "nueva/sub/config.json";
  ::umask(022);
  ASSERT_TRUE(GuardarConfig(ruta, "https://bar.brevanto.es", "tok\"en"));
  EXPECT_EQ(prueba::leerArchivo(ruta),
            "{\n  \"url\": \"https://bar.brevanto.es\",\n  \"token\": \"tok\\\"en\"\n}");
  // The umask set above would let a default file be 0644 and a folder 0755, so these modes must
  // come from the code.
  EXPECT_EQ(prueba::permisos(ruta), 0600);
  EXPECT_EQ(prueba::permisos(dir / "nueva"), 0700);
  EXPECT_EQ(prueba::permisos(dir / "nueva/sub"), 0700);
  const auto c = CargarConfig(ruta);
  EXPECT_FALSE(c.error);
  EXPECT_EQ(c.cfg, (Config{"https://bar.brevanto.es", "tok\"en"}));
}

TEST(ConfigJson, ArchivoExistenteConPermisosAmpliosQuedaEn0600) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string ruta = dir / "config.json";
  // Starts from a file others can read: the save must not inherit its mode.
  prueba::escribirArchivo(ruta, "{}");
  ::chmod(ruta.c_str(), 0644);
  ASSERT_TRUE(GuardarConfig(ruta, "http://a", "b"));
  EXPECT_EQ(prueba::permisos(ruta), 0600);
}

TEST(ConfigJson, CargasImperfectas) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  struct Caso {
    const char* texto;  // nullptr: no file
    Config esperada;
    bool error;
  };
  // A failed load still hands over what it read: the row with url 5 keeps token t. Missing keys
  // are no error, so {} loads as an empty Config.
  const Caso casos[] = {
      {nullptr, {}, true},
      {"no es json", {}, true},
      {"[]", {}, true},
      {R"({"url":5,"token":"t"})", {"", "t"}, true},
      {R"({"url":"http://a","token":["x"]})", {"http://a", ""}, true},
      {R"({"Url":"http://a","TOKEN":"t","otra":{}})", {"http://a", "t"}, false},
      {R"({})", {}, false},
  };
  for (const auto& c : casos) {
    const std::string ruta = dir / "c.json";
    // Clears the previous row's file; removing one that is not there is no error.
    std::filesystem::remove(ruta);
    if (c.texto) prueba::escribirArchivo(ruta, c.texto);
    const auto r = CargarConfig(ruta);
    EXPECT_EQ(r.cfg, c.esperada) << (c.texto ? c.texto : "(sin archivo)");
    EXPECT_EQ(r.error.has_value(), c.error) << (c.texto ? c.texto : "(sin archivo)");
  }
}

TEST(ConfigJson, CarpetaImposibleEsError) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  // With f an ordinary file, f/config.json has no folder to live in.
  prueba::escribirArchivo(dir / "f", "x");
  EXPECT_FALSE(GuardarConfig(dir / "f/config.json", "http://a", "b"));
}

}  // namespace
}  // namespace bv
