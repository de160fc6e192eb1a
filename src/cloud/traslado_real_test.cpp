// The transfer download against the demo cloud: the sample bar's archive unpacked as it
// arrives, and the archives and replies that must be refused or survived.
#include "cloud/traslado.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "apoyo/nube_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "base/base64.h"
#include "base/cripto.h"
#include "cloud/nube.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// The form fields of an export request. Each call makes a new X25519 pair and sends its public
// half in standard base64; if the pair cannot be made, the field goes out empty and the calling
// test shows the failure. The password is a parameter so that a test can send a wrong one.
std::map<std::string, std::string> exportarDemo(const std::string& clave = "demo1234") {
  auto par = nuevoParX25519();
  const std::string publica = par ? std::string(par->publica.begin(), par->publica.end()) : "";
  return {{"accion", "exportar"},
          {"email", "demo@brevanto.es"},
          {"password", clave},
          {"equipo", std::string(64, 'b')},
          {"clave_vf_pub", codificarBase64(publica, Base64::Estandar)}};
}

// Meant for the member initializer of nube_: it puts the file in the folder and returns the path,
// so the file is there before the demo cloud is built.
std::string sinPaquetes(const CarpetaPrivada& c) {
  prueba::escribirArchivo(c / "brevanto-local-linux.zip", "no es un paquete");
  return c.Ruta();
}

class Traslado : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test talks to a cloud that did
  // not come up.
  void SetUp() override { ASSERT_TRUE(nube_.Lista()); }
  // Every file under the folder, relative, "/"-separated, with its permission bits.
  std::map<std::string, int> archivos() const {
    std::map<std::string, int> r;
    for (const auto& e : fs::recursive_directory_iterator(destino_.Ruta())) {
      // Links are tested first because is_regular_file follows them: a link to a file would
      // otherwise be listed with its target's permissions. The value -2 cannot be mistaken for
      // permission bits. Folders get no entry.
      if (e.is_symlink())
        r[fs::relative(e.path(), destino_.Ruta()).generic_string()] = -2;
      else if (e.is_regular_file())
        r[fs::relative(e.path(), destino_.Ruta()).generic_string()] =
            prueba::permisos(e.path().string());
    }
    return r;
  }
  // The order of these members matters: nube_ is built from paquetes_, and bvNube_ from the URL of
  // nube_. Destruction runs backwards, so the variable goes before the cloud it names, and the
  // cloud before its folder.
  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{sinPaquetes(paquetes_)};
  prueba::VariableTemporal bvNube_{"BV_NUBE", nube_.Url()};
  CarpetaPrivada destino_ = prueba::carpetaTemporal();
};

TEST_F(Traslado, TheSampleBarArrivesAsPrivateFiles) {
  auto r = descargarTraslado(exportarDemo(), destino_.Ruta());
  ASSERT_TRUE(r) << r.error().Mensaje();
  const auto hay = archivos();
  for (const char* nombre :
       {"bd.sql", "ajustes.json", "MyFiles/logo.svg", "MyFiles/Documentos/2025/carta.txt"}) {
    // Fatal, because at() on the next line would throw for a missing name.
    ASSERT_TRUE(hay.contains(nombre)) << nombre;
    EXPECT_EQ(hay.at(nombre), 0600) << nombre;
  }
  EXPECT_EQ(prueba::leerArchivo(destino_ / "MyFiles/Documentos/2025/carta.txt"),
            "Carta de Bar La Plaza (demostración)\n");
  EXPECT_NE(prueba::leerArchivo(destino_ / "bd.sql").find("INSERT INTO productos"),
            std::string::npos);
}

TEST_F(Traslado, BadArchivesAndRefusals) {
  struct Caso {
    std::string fallos;
    std::string error;  // empty: success
  };
  // Where the reply brings no text of its own, the status is the message: the html reply with
  // codigo 502 must read HTTP 502.
  const Caso casos[] = {
      {R"({"traslado":"padre"})", "ruta no válida en el traslado: MyFiles/../../fuera.txt"},
      {R"({"traslado":"punto"})", "ruta no válida en el traslado: ./"},
      {R"({"traslado":"absoluta"})",
       "ruta no válida en el traslado: /tmp/brevanto-traslado-absoluto.txt"},
      {R"({"traslado":"json"})", "gzip: cabecera no válida"},
      {R"({"traslado":"vacio"})", "gzip: archivo vacío"},
      {R"({"traslado":"enlace"})", ""},
      {R"({"traslado":"sin-bd"})", ""},
      // A JSON refusal under status 200 is told by its text, not its status.
      {R"({"error":"json","codigo":200})", "La nube tiene un problema (fallo simulado)"},
      {R"({"error":"html","codigo":502})", "HTTP 502"},
      {R"({"error":"json-vacio","codigo":503})", "HTTP 503"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fallos);
    // Each case starts from an empty folder, so nothing unpacked by an earlier one can affect it.
    // remove_all takes the folder itself too, hence the create that follows.
    fs::remove_all(destino_.Ruta());
    fs::create_directories(destino_.Ruta());
    nube_.Fallos(c.fallos);
    auto r = descargarTraslado(exportarDemo(), destino_.Ruta());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Mensaje();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Mensaje(), c.error);
    }
  }
  EXPECT_FALSE(fs::exists("/tmp/brevanto-traslado-absoluto.txt"));
  // Where the case padre would land: in MyFiles/../../fuera.txt the first step up returns to the
  // destination and the second reaches its parent.
  EXPECT_FALSE(fs::exists(fs::path(destino_.Ruta()).parent_path() / "fuera.txt"));
  nube_.Fallos("{}");
  auto mal = descargarTraslado(exportarDemo("otra"), destino_.Ruta());
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error().Mensaje(), "El correo o la contraseña no son correctos");
}

TEST_F(Traslado, LinksAndFolderEntriesArePassedOver) {
  nube_.Fallos(R"({"traslado":"enlace"})");
  auto r = descargarTraslado(exportarDemo(), destino_.Ruta());
  ASSERT_TRUE(r) << r.error().Mensaje();
  // symlink_status looks at the link itself; a plain exists on the path would also be false for a
  // link whose target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(destino_ / "MyFiles/enlace")));
  EXPECT_FALSE(fs::exists(destino_ / "MyFiles/vacia"));
  // Shows that the rest of the archive was unpacked, so the two absences above are not those of an
  // empty folder.
  EXPECT_TRUE(archivos().contains("bd.sql"));
}

TEST_F(Traslado, ACutArchiveFailsAndNoAnswerIsNoConnection) {
  // The demo cloud ends a cut archive with a clean close: the decompressor notices.
  nube_.Fallos(R"({"cortar":true})");
  auto r = descargarTraslado(exportarDemo(), destino_.Ruta());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "truncated gzip input");
  // Covers the fixture's value until the test ends; the port is one where nothing is expected to
  // listen.
  prueba::VariableTemporal cerrado("BV_NUBE", "http://127.0.0.1:1");
  auto sin = descargarTraslado(exportarDemo(), destino_.Ruta());
  ASSERT_FALSE(sin);
  EXPECT_TRUE(es(sin.error(), sinConexionNube()));
}

// The archive is unpacked as it arrives: a file far larger than what the process may grow
// by arrives whole, and memory stays flat.
TEST(TrasladoGrande, StreamsStraightToTheFile) {
  constexpr int kMegas = 64;
  CarpetaPrivada tmp = prueba::carpetaTemporal();
  const int puerto = prueba::puertoLibre();
  prueba::Proceso servidor(
      "/usr/bin/python3",
      {BV_SERVIDOR_TRASLADO, std::to_string(puerto), std::to_string(kMegas), tmp / "resumen"}, {});
  // Without this wait the download could start before the server listens and fail for want of a
  // connection.
  ASSERT_TRUE(
      prueba::esperarA([&] { return prueba::puertoOcupado(puerto); }, std::chrono::seconds(60)));
  prueba::VariableTemporal bvNube("BV_NUBE", "http://127.0.0.1:" + std::to_string(puerto));
  fs::create_directories(tmp / "destino");
  // ru_maxrss is a peak that does not fall, so the difference between two readings is what the
  // download added to it.
  rusage antes{};
  ::getrusage(RUSAGE_SELF, &antes);
  auto r = descargarTraslado(exportarDemo(), tmp / "destino");
  ASSERT_TRUE(r) << r.error().Mensaje();
  // Read before the file is hashed, so the 1 MiB buffer used below does not count against the
  // download.
  rusage despues{};
  ::getrusage(RUSAGE_SELF, &despues);
  const std::string grande = tmp / "destino/MyFiles/grande.bin";
  // 64 << 20 is 67108864 bytes; a short file stops the test here, before the hash.
  ASSERT_EQ(fs::file_size(grande), static_cast<std::uintmax_t>(kMegas) << 20);
  Sha256 h;
  std::ifstream f(grande, std::ios::binary);
  std::vector<char> trozo(1 << 20);
  // A read that meets the end of the file fails but may still have brought bytes; gcount lets that
  // last short piece into the hash.
  while (f.read(trozo.data(), static_cast<std::streamsize>(trozo.size())) || f.gcount() > 0) {
    h.Anadir(trozo.data(), static_cast<size_t>(f.gcount()));
  }
  auto d = h.Final();
  ASSERT_TRUE(d);
  EXPECT_EQ(hex(*d), prueba::leerArchivo(tmp / "resumen"));
  // ru_maxrss is in KiB: the peak grew by far less than the file.
  EXPECT_LT(despues.ru_maxrss - antes.ru_maxrss, 24 * 1024);
}

// A refused entry ends the download at once, even while the server holds the rest back.
TEST(TrasladoGrande, ARefusedEntryDoesNotWaitForTheRest) {
  CarpetaPrivada tmp = prueba::carpetaTemporal();
  const int puerto = prueba::puertoLibre();
  prueba::Proceso servidor(
      "/usr/bin/python3", {BV_SERVIDOR_TRASLADO, std::to_string(puerto), "0", tmp / "resumen"}, {});
  ASSERT_TRUE(
      prueba::esperarA([&] { return prueba::puertoOcupado(puerto); }, std::chrono::seconds(30)));
  prueba::VariableTemporal bvNube("BV_NUBE", "http://127.0.0.1:" + std::to_string(puerto));
  const auto antes = std::chrono::steady_clock::now();
  auto r = descargarTraslado(exportarDemo(), tmp.Ruta());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "ruta no válida en el traslado: ../fuera.txt");
  // Bounds the wait: a download that sat until the held-back bytes came would run past it.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(10));
}

TEST(DentroDe, OnlyPathsStrictlyInsideTheFolder) {
  struct Caso {
    const char* nombre;
    const char* destino;  // nullptr: refused
  };
  // The case ../f2/x resolves to /t/f2/x, which begins with the text /t/f yet lies outside the
  // folder, so comparing bare prefixes would not do. The folder itself is refused as well, as the
  // cases "./" and "." show.
  const Caso casos[] = {
      {"bd.sql", "/t/f/bd.sql"},
      {"MyFiles/a/b.txt", "/t/f/MyFiles/a/b.txt"},
      {"MyFiles/../bd.sql", "/t/f/bd.sql"},
      {"./bd.sql", "/t/f/bd.sql"},
      {"MyFiles/", "/t/f/MyFiles"},
      {"./", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"../f2/x", nullptr},
      {"a/../../x", nullptr},
      {"/etc/passwd", nullptr},
      {"..", nullptr},
  };
  for (const auto& c : casos) {
    std::string destino;
    const bool dentro = dentroDe("/t/f/", c.nombre, destino);
    EXPECT_EQ(dentro, c.destino != nullptr) << c.nombre;
    // The path is compared when the name was both accepted and expected to be, so a null expected
    // value is not used as a string.
    if (dentro && c.destino != nullptr) {
      EXPECT_EQ(destino, c.destino) << c.nombre;
    }
  }
}

}  // namespace
}  // namespace bv
