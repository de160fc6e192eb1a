/*
 * Builds small source trees in a temporary folder, packs them with empaquetarCopia and checks both
 * the returned result and the archive on disk. The archive is read back by a Python script run
 * through a pipe, so the entry checks do not depend on the library that wrote it. A fixture
 * prepares the two files that every copy must have, and a second fixture also sends the global log
 * to a file so that the messages about left-out files can be checked. Each packing writes to the
 * same path and replaces the archive before it.
 */
#include "backup/paquete.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apoyo/temporal.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/json.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// The archive as Python's tarfile reads it.
Json leerConPython(const std::string& archivo) {
  // The single quotes keep a path with spaces as one argument of the shell.
  const std::string orden = std::string("python3 ") + BV_LEER_COPIA + " '" + archivo + "'";
  FILE* p = ::popen(orden.c_str(), "r");
  if (p == nullptr) return Json();
  std::string texto;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) texto.append(buf, n);
  // The exit status counts as well as the text: a script that prints something and then fails
  // still gives a null Json, the same answer as no pipe or unreadable output.
  if (::pclose(p) != 0) return Json();
  auto j = analizarJson(texto);
  return j ? *j : Json();
}

// Keeps archive order and repeated names, so comparing the result with a list checks the order
// too.
std::vector<std::string> nombres(const Json& leido) {
  std::vector<std::string> r;
  for (const auto& m : leido["miembros"]) r.push_back(m["nombre"]);
  return r;
}

// The ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void ponerHora(const std::string& ruta, time_t segundos, long micros) {
  const timeval t[2] = {{segundos, micros}, {segundos, micros}};
  ASSERT_EQ(::utimes(ruta.c_str(), t), 0) << ruta;
}

class Empaquetar : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(copia_);
    fs::create_directories(app_ + "/MyFiles");
    fs::create_directories(app_ + "/Privado");
    escribir(copia_ + "/bd.sql", "CREATE TABLE t (a INT);\n");
    escribir(copia_ + "/ajustes.json", "{\"nombre\":\"Bar\"}");
  }

  // Creates the missing parent folders first, so a test can name a nested file directly, even
  // after app_ has been removed.
  void escribir(const std::string& ruta, const std::string& datos) {
    fs::create_directories(fs::path(ruta).parent_path());
    prueba::escribirArchivo(ruta, datos);
  }
  void enApp(const std::string& nombre, const std::string& datos) {
    escribir(app_ + "/" + nombre, datos);
  }

  Resultado<CopiaEmpaquetada> empaquetar() { return empaquetarCopia(archivo_, copia_, app_); }

  // Members are initialised in declaration order: tmp_ must stay before the paths built from it,
  // and copia_ before archivo_.
  CarpetaPrivada tmp_ = prueba::carpetaTemporal();
  std::string copia_ = tmp_ / "copia-1";
  std::string app_ = tmp_ / "app";
  std::string archivo_ = copia_ + "/copia.tar.gz";
};

TEST_F(Empaquetar, OtroLectorVeLasEntradasEnOrdenConSusCabeceras) {
  // The name has 8 + 120 + 4 = 132 bytes. Ustar can split a name only at a slash, and the 124
  // bytes after it exceed its 100-byte name field, so a PAX header is needed.
  const std::string largo = "MyFiles/" + std::string(120, 'x') + ".txt";
  enApp("MyFiles/b.txt", "bbb");
  enApp("MyFiles/A.txt", "mayúscula antes que minúscula");
  // Walk order compares the names inside each folder: the folder "a" sorts before "a.txt",
  // and all of it comes first.
  enApp("MyFiles/a/z.txt", "dentro de a");
  enApp("MyFiles/a.txt", "después de la carpeta a");
  enApp("MyFiles/Menú ñ.pdf", "%PDF");
  enApp(largo, "largo");
  enApp("MyFiles/vacío", "");
  // Larger than one 16384-byte block: 70000 bytes are four full blocks and 4464 more, so the copy
  // loop has to join several reads.
  enApp("Privado/cert.p12", std::string(70000, '\x07'));
  ::chmod((app_ + "/MyFiles/b.txt").c_str(), 0755);
  // 600000 microseconds are 600000000 nanoseconds, past the half second at which Anadir adds one:
  // 1700000001 is expected below.
  ponerHora(app_ + "/MyFiles/b.txt", 1700000000, 600000);  // rounds up
  ponerHora(app_ + "/MyFiles/A.txt", 1700000000, 400000);  // rounds down

  auto r = empaquetar();
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(r->omitidos, 0);
  EXPECT_EQ(prueba::permisos(archivo_), 0600);
  const Json leido = leerConPython(archivo_);
  ASSERT_TRUE(leido.is_object()) << "Python no puede leer el archivo";
  EXPECT_EQ(nombres(leido),
            (std::vector<std::string>{
                "bd.sql", "ajustes.json", "MyFiles/A.txt", "MyFiles/Menú ñ.pdf", "MyFiles/a/z.txt",
                "MyFiles/a.txt", "MyFiles/b.txt", "MyFiles/vacío", largo, "Privado/cert.p12"}));
  EXPECT_EQ(leido["hash"], r->hash) << "el hash no es el de nombre, cero y contenido";
  EXPECT_EQ(leido["gzip_mtime"], 0);
  for (const auto& m : leido["miembros"]) {
    const std::string n = m["nombre"];
    SCOPED_TRACE(n);
    EXPECT_EQ(m["tipo"], "0");
    // Holds for b.txt too, although its bits on disk were set to 0755.
    EXPECT_EQ(m["modo"], 0600);
    EXPECT_EQ(m["uid"], 0);
    EXPECT_EQ(m["gid"], 0);
    EXPECT_EQ(m["uname"], "");
    EXPECT_EQ(m["gname"], "");
    const bool necesitaPax = n == largo || n == "MyFiles/Menú ñ.pdf" || n == "MyFiles/vacío";
    EXPECT_EQ(m["pax"], necesitaPax ? Json::array({"path"}) : Json::array());
  }
  EXPECT_EQ(leido["miembros"][6]["mtime"], 1700000001);
  EXPECT_EQ(leido["miembros"][2]["mtime"], 1700000000);
  EXPECT_EQ(leido["miembros"][9]["tam"], 70000);
}

// What changes the hash and what does not, each case against the same starting tree.
TEST_F(Empaquetar, ElHashSigueAlContenidoYANadaMas) {
  enApp("MyFiles/fotos/mesa.jpg", "JPEG1");
  enApp("MyFiles/notas.txt", "hola");
  enApp("Privado/cert.p12", "P12");
  auto base = empaquetar();
  ASSERT_TRUE(base) << base.error().Mensaje();

  struct Caso {
    const char* que;
    std::function<void()> cambio;
    bool cambiaHash;
  };
  // The changes are only stored here and run in the loop, after the tree has been reset. The
  // exclusion looks at folders alone and at the exact name, hence a file called "Cache" and a
  // folder called "cache" do change the hash.
  const std::vector<Caso> casos = {
      {"nada", [] {}, false},
      {"solo horas nuevas",
       [&] {
         ponerHora(app_ + "/MyFiles/notas.txt", 1800000000, 0);
         ponerHora(app_ + "/Privado/cert.p12", 1800000000, 0);
       },
       false},
      {"un byte distinto", [&] { enApp("MyFiles/fotos/mesa.jpg", "JPEG2"); }, true},
      {"renombrado en Privado",
       [&] { fs::rename(app_ + "/Privado/cert.p12", app_ + "/Privado/cert2.p12"); }, true},
      {"carpetas Cache y Tmp",
       [&] {
         enApp("MyFiles/Cache/x", "1");
         enApp("Privado/a/b/Tmp/y", "2");
       },
       false},
      {"archivo llamado Cache", [&] { enApp("MyFiles/Cache", "soy un archivo"); }, true},
      {"carpeta cache en minúsculas", [&] { enApp("MyFiles/cache/x", "1"); }, true},
      {"otro ajustes.json", [&] { escribir(copia_ + "/ajustes.json", "{}"); }, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    // Each case starts from the base tree.
    fs::remove_all(app_);
    enApp("MyFiles/fotos/mesa.jpg", "JPEG1");
    enApp("MyFiles/notas.txt", "hola");
    enApp("Privado/cert.p12", "P12");
    // Written back because one case alters it; bd.sql is left alone since no case touches it.
    escribir(copia_ + "/ajustes.json", "{\"nombre\":\"Bar\"}");
    c.cambio();
    auto r = empaquetar();
    ASSERT_TRUE(r) << r.error().Mensaje();
    EXPECT_EQ(r->hash != base->hash, c.cambiaHash);
  }
}

TEST_F(Empaquetar, SinPrivadoNiMyFilesSoloVanLosDosArchivosDeLaCopia) {
  // The folder exists but its only file lies under an excluded one, so it adds no entry.
  enApp("MyFiles/Tmp/borrador", "x");
  fs::remove_all(app_ + "/Privado");
  auto r = empaquetar();
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(nombres(leerConPython(archivo_)), (std::vector<std::string>{"bd.sql", "ajustes.json"}));
  fs::remove_all(app_);
  ASSERT_TRUE(empaquetar());

  // Unlike the files of the two folders, this one is required: its failure is returned at once
  // instead of being counted in omitidos.
  fs::remove(copia_ + "/ajustes.json");
  auto sin = empaquetar();
  ASSERT_FALSE(sin);
  EXPECT_NE(sin.error().Mensaje().find("ajustes.json"), std::string::npos) << sin.error().Mensaje();
}

// The tills can go first at least once per 16 KiB read, also inside a big file.
TEST_F(Empaquetar, CedeElPasoEntreBloques) {
  enApp("MyFiles/foto.jpg", std::string(1 << 20, 'f'));
  int veces = 0;
  auto r = empaquetarCopia(archivo_, copia_, app_, [&] { ++veces; });
  ASSERT_TRUE(r) << r.error().Mensaje();
  // 1048576 / 16384 = 64 blocks. It is a lower bound, because ceder also runs before the read that
  // finds the end and for the two small files.
  EXPECT_GE(veces, (1 << 20) / (16 << 10));
  EXPECT_EQ(nombres(leerConPython(archivo_)),
            (std::vector<std::string>{"bd.sql", "ajustes.json", "MyFiles/foto.jpg"}));
}

class EmpaquetarConDiario : public Empaquetar {
 protected:
  void SetUp() override {
    Empaquetar::SetUp();
    auto a = Fichero::Anexar(diario_, 0600);
    ASSERT_TRUE(a);
    DiarioGlobal().Dirigir(std::move(*a));
  }
  // Runs before the members are destroyed, so the global log no longer points into tmp_ when that
  // goes away.
  void TearDown() override { DiarioGlobal().Dirigir(Fichero::ErrorEstandar()); }
  std::string diario_ = tmp_ / "agente.log";
};

TEST_F(EmpaquetarConDiario, UnArchivoIlegibleSeOmiteYLosSiguientesEntran) {
  enApp("MyFiles/1.txt", "uno");
  ASSERT_EQ(::symlink("no-existe", (app_ + "/MyFiles/2-roto").c_str()), 0);
  // A pipe is not a folder, so the walk reports it as a file. Opening one normally waits for a
  // writer, and here there is none: the test would hang if Abrir waited.
  ASSERT_EQ(::mkfifo((app_ + "/MyFiles/3-tuberia").c_str(), 0600), 0);
  std::vector<std::string> esperados = {"bd.sql", "ajustes.json", "MyFiles/1.txt"};
  int omitidos = 2;
  if (::geteuid() != 0) {  // root reads whatever the bits say
    enApp("MyFiles/4-sin-permiso", "secreto");
    ::chmod((app_ + "/MyFiles/4-sin-permiso").c_str(), 0);
    ++omitidos;
  }
  enApp("MyFiles/5.txt", "cinco");
  enApp("Privado/6.txt", "seis");
  // Entries after the failed ones must still be there, in the same folder and in the next.
  esperados.insert(esperados.end(), {"MyFiles/5.txt", "Privado/6.txt"});

  auto r = empaquetar();
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(r->omitidos, omitidos);
  EXPECT_EQ(nombres(leerConPython(archivo_)), esperados);
  const std::string diario = prueba::leerArchivo(diario_);
  EXPECT_NE(diario.find("\"MyFiles/2-roto\" queda fuera de esta copia"), std::string::npos)
      << diario;
  EXPECT_NE(diario.find("\"MyFiles/3-tuberia\" queda fuera de esta copia"), std::string::npos)
      << diario;
  if (omitidos == 3) {
    EXPECT_NE(diario.find("MyFiles/4-sin-permiso"), std::string::npos) << diario;
  }
}

TEST_F(EmpaquetarConDiario, UnFalloTrasLaCabeceraHaceFallarLaCopia) {
  // A file whose size says 0 but that reads as text: the promised size cannot be kept.
  enApp("MyFiles/1.txt", "uno");
  // The link is followed to a regular file of stated size 0. The header goes out with that size,
  // the first read brings bytes, and copiados exceeds d->tam: the archive counts as broken and the
  // whole copy fails, rather than one file being left out.
  ASSERT_EQ(::symlink("/proc/self/status", (app_ + "/MyFiles/2-proc").c_str()), 0);
  enApp("MyFiles/3.txt", "tres");
  auto r = empaquetar();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("ha cambiado de tamaño"), std::string::npos)
      << r.error().Mensaje();
}

TEST_F(Empaquetar, ElArchivoNoSePuedeCrear) {
  // The parent folder does not exist, so the failure comes from creating the archive, before any
  // source file is opened.
  auto r = empaquetarCopia(tmp_ / "no-hay/copia.tar.gz", copia_, app_);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("no-hay/copia.tar.gz"), std::string::npos);
}

}  // namespace
}  // namespace bv
