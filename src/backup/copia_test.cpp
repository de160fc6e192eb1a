#include "backup/copia.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "apoyo/temporal.h"
#include "base/afluencia.h"
#include "base/cripto.h"
#include "base/json.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// The archive's entries (name → SHA-256 of the content), read by Python's tarfile.
std::map<std::string, std::string> entradas(const std::string& archivo) {
  const std::string orden = std::string("python3 ") + BV_LEER_COPIA + " '" + archivo + "'";
  std::map<std::string, std::string> r;
  FILE* p = ::popen(orden.c_str(), "r");
  if (p == nullptr) return r;
  std::string texto;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) texto.append(buf, n);
  ::pclose(p);
  // Output that is not JSON gives an empty map, so a comparison of contents fails instead of the
  // helper.
  auto j = analizarJson(texto);
  if (!j) return r;
  for (const auto& m : (*j)["miembros"]) r[m["nombre"]] = m["sha256"];
  return r;
}

std::string sha(std::string_view s) {
  Sha256 h;
  h.Anadir(s);
  return hex(*h.Final());
}

// A local POS without a server: every dependency is a stand-in that records its calls.
class Copia : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_ + "/MyFiles");
    prueba::escribirArchivo(app_ + "/MyFiles/carta.pdf", "%PDF carta");
    d_.raiz = raiz_.Ruta();
    d_.app = app_;
    d_.volcador = "/paquete/mariadb/bin/mariadb-dump";
    d_.puertoBD = 33061;
    d_.credenciales = [] {
      return Resultado<OpcionCredenciales>(
          OpcionCredenciales{"--defaults-file=/privado/cliente.cnf", nullptr});
    };
    d_.leerCuenta = [this] { return std::pair(token_, hash_); };
    d_.anotarSubida = [this](const std::string& h, const std::string& f) {
      hash_ = h;
      fecha_ = f;
    };
    d_.pieza = [this](const std::string& t) { piezas_.push_back(t); };
    d_.phpScript = [this](const std::string& script, const std::string& entrada) {
      scripts_.push_back(script + "|" + entrada);
      return espejo_;
    };
    d_.ejecutar = [this](const Orden& o) {
      ordenes_.push_back(o);
      hiloVolcado_ = std::this_thread::get_id();
      // The tool's output, in two pieces.
      const std::string_view todo = volcado_;
      for (std::string_view trozo :
           {todo.substr(0, todo.size() / 2), todo.substr(todo.size() / 2)}) {
        if (antesDeCadaTrozo_) antesDeCadaTrozo_();
        if (auto e = o.entregar(trozo); !e) return Corrida{"", e.error()};
        if (trasCadaTrozo_) trasCadaTrozo_();
      }
      return volcadoFalla_ ? Corrida{"mariadb-dump: Got error: 1045: Access denied\nmás\n",
                                     Error("estado de salida 2")}
                           : Corrida{"", {}};
    };
    d_.subir = [this](const std::string& archivo, const std::string& token) -> Hecho {
      subidos_.push_back(token);
      hiloSubida_ = std::this_thread::get_id();
      const std::string carpeta = fs::path(archivo).parent_path().string();
      permisosAjustes_ = prueba::permisos(carpeta + "/ajustes.json");
      ultimo_ = entradas(archivo);
      if (subidaFalla_) return Error("La nube tiene un problema");
      return {};
    };
    d_.reloj = &reloj_;
  }

  // The backup folders left in the local root (there must be none).
  int carpetasQueQuedan() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(raiz_.Ruta()))
      n += e.path().filename().string().starts_with("copia-");
    return n;
  }

  prueba::VariableTemporal tz_{"TZ", "UTC"};
  CarpetaPrivada raiz_ = prueba::carpetaTemporal();
  CarpetaPrivada datos_ = prueba::carpetaTemporal();
  std::string app_ = datos_ / "app";
  RelojFalso reloj_;
  DependenciasCopia d_;

  std::string token_ = std::string(64, 'f');
  std::string hash_;
  std::string fecha_;
  std::string volcado_ = "-- volcado\nCREATE TABLE t (a INT);\n";
  bool volcadoFalla_ = false;
  bool subidaFalla_ = false;
  // The final newline is trimmed by the backup, so the archive holds the JSON without it.
  Corrida espejo_{"{\"nombre\": \"Bar\"}\n", {}};
  std::vector<std::string> piezas_;
  std::vector<std::string> scripts_;
  std::vector<Orden> ordenes_;
  std::thread::id hiloVolcado_, hiloSubida_;
  // Hooks around the writing of a piece, run on the thread that plays the dump tool; left empty,
  // they are skipped.
  std::function<void()> antesDeCadaTrozo_, trasCadaTrozo_;
  std::vector<std::string> subidos_;
  std::map<std::string, std::string> ultimo_;
  int permisosAjustes_ = -1;
};

TEST_F(Copia, SinTokenNoSeHaceNada) {
  token_.clear();
  auto r = subirCopia(d_, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "este ordenador no está registrado");
  EXPECT_TRUE(ordenes_.empty());
  EXPECT_TRUE(scripts_.empty());
  // An empty root shows that the token is checked before the backup folder is made.
  EXPECT_TRUE(fs::is_empty(raiz_.Ruta()));
}

TEST_F(Copia, PrimeraCopiaSeSubeConElVolcadoExactoYLosAjustes) {
  ::tzset();
  auto r = subirCopia(d_, false);
  ASSERT_TRUE(r) << r.error().Mensaje();
  ASSERT_EQ(ordenes_.size(), 1u);
  const Orden& o = ordenes_[0];
  EXPECT_EQ(o.programa, "/paquete/mariadb/bin/mariadb-dump");
  EXPECT_EQ(o.args, (std::vector<std::string>{"--defaults-file=/privado/cliente.cnf", "-uroot",
                                              "-h127.0.0.1", "-P33061", "--single-transaction",
                                              "--skip-dump-date", "--default-character-set=utf8mb4",
                                              "fs_local"}));
  EXPECT_EQ(o.salida, Salida::Entregada);
  EXPECT_TRUE(o.oculta);
  EXPECT_EQ(scripts_, std::vector<std::string>{"local/espejo.php|"});

  EXPECT_EQ(subidos_, std::vector<std::string>{token_});
  EXPECT_EQ(permisosAjustes_, 0600);
  EXPECT_EQ(ultimo_,
            (std::map<std::string, std::string>{{"bd.sql", sha(volcado_)},
                                                {"ajustes.json", sha("{\"nombre\": \"Bar\"}")},
                                                {"MyFiles/carta.pdf", sha("%PDF carta")}}));
  EXPECT_EQ(hash_.size(), 64u);
  EXPECT_EQ(fecha_, "29/09 10:00");
  EXPECT_EQ(piezas_, std::vector<std::string>{"Subida 29/09 10:00"});
  EXPECT_EQ(carpetasQueQuedan(), 0);
}

TEST_F(Copia, ElTrabajoLocalCedeElPasoALasTabletasYLaSubidaNo) {
  // A till request starts as each piece of the dump arrives and ends 50 ms later; the dump
  // has been running a second by then.
  Afluencia afluencia;
  d_.afluencia = &afluencia;
  std::thread caja;
  std::vector<int> enCursoAlEscribir;
  antesDeCadaTrozo_ = [&] {
    reloj_.Avanzar(std::chrono::seconds(1));
    // Counted before the thread starts, so the request is certainly in flight when the piece is
    // handed over.
    afluencia.Entra();
    caja = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      afluencia.Sale();
    });
  };
  trasCadaTrozo_ = [&] {
    enCursoAlEscribir.push_back(afluencia.EnCurso());
    // Joined before the next piece, because assigning to a std::thread that is still joinable
    // terminates the program.
    caja.join();
  };
  for (const bool fondo : {true, false}) {
    SCOPED_TRACE(fondo);
    ordenes_.clear();
    // Without this the second round would find the same content already accepted and skip the
    // upload, leaving the upload checks to pass on the first round's values.
    hash_.clear();
    enCursoAlEscribir.clear();
    d_.segundoPlano = fondo;
    auto r = subirCopia(d_, false);
    ASSERT_TRUE(r) << r.error().Mensaje();
    ASSERT_EQ(ordenes_.size(), 1u);
    EXPECT_EQ(ordenes_[0].segundoPlano, fondo);
    // The dump and packing on a thread of their own (put at background priority), the
    // upload back on the caller's.
    EXPECT_EQ(hiloVolcado_ != std::this_thread::get_id(), fondo);
    EXPECT_EQ(hiloSubida_, std::this_thread::get_id());
    // In the background each piece of the dump waited for the till to go quiet.
    EXPECT_EQ(enCursoAlEscribir, std::vector<int>(2, fondo ? 0 : 1));
    EXPECT_EQ(ultimo_["bd.sql"], sha(volcado_));
  }
}

TEST_F(Copia, SinCambiosNoSeSubeSalvoForzando) {
  ::tzset();
  ASSERT_TRUE(subirCopia(d_, false));
  const std::string primero = hash_;
  reloj_.Avanzar(std::chrono::minutes(30));
  fs::last_write_time(app_ + "/MyFiles/carta.pdf",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(subirCopia(d_, false));
  EXPECT_EQ(subidos_.size(), 1u);
  EXPECT_EQ(hash_, primero);
  EXPECT_EQ(fecha_, "29/09 10:00");
  EXPECT_EQ(piezas_.back(), "Al día (sin cambios) 10:30");

  ASSERT_TRUE(subirCopia(d_, true));
  EXPECT_EQ(subidos_.size(), 2u);
  EXPECT_EQ(piezas_.back(), "Subida 29/09 10:30");

  prueba::escribirArchivo(app_ + "/MyFiles/carta.pdf", "%PDF carta!");
  ASSERT_TRUE(subirCopia(d_, false));
  EXPECT_EQ(subidos_.size(), 3u);
  EXPECT_NE(hash_, primero);
  EXPECT_EQ(carpetasQueQuedan(), 0);
}

// What the settings export prints, and what the archive then holds as "ajustes.json".
TEST_F(Copia, AjustesDelEspejoOLlavesVacias) {
  struct Caso {
    Corrida espejo;
    std::string ajustes;
  };
  // The first case keeps its inner spaces, since the text is trimmed but not rewritten. The third
  // is valid JSON that is still dropped because the script failed, and the last is cut short.
  const std::vector<Caso> casos = {
      {{"  \n{\"a\": [1, 2]}\n\n", {}}, "{\"a\": [1, 2]}"},
      {{"PHP Warning:  Undefined variable $x in espejo.php on line 3\n{\"a\": 1}\n", {}}, "{}"},
      {{"{\"a\": 1}", Error("estado de salida 255")}, "{}"},
      {{"", {}}, "{}"},
      {{"{\"a\": ", {}}, "{}"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.espejo.texto);
    espejo_ = c.espejo;
    // Forced because the last four cases all pack "{}" and so have the same hash; unforced, they
    // would not upload and `ultimo_` would stay at an earlier case.
    ASSERT_TRUE(subirCopia(d_, true));
    EXPECT_EQ(ultimo_["ajustes.json"], sha(c.ajustes));
  }
}

TEST_F(Copia, FallosDevuelvenSuErrorYNoTocanElHash) {
  volcadoFalla_ = true;
  auto r = subirCopia(d_, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Mensaje(),
      "copia de la base de datos: estado de salida 2 mariadb-dump: Got error: 1045: Access denied");
  EXPECT_TRUE(subidos_.empty());
  EXPECT_EQ(carpetasQueQuedan(), 0);

  volcadoFalla_ = false;
  subidaFalla_ = true;
  r = subirCopia(d_, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "La nube tiene un problema");
  EXPECT_EQ(hash_, "");
  EXPECT_TRUE(piezas_.empty());
  EXPECT_EQ(carpetasQueQuedan(), 0);

  // The next one uploads what is there then.
  subidaFalla_ = false;
  ASSERT_TRUE(subirCopia(d_, false));
  EXPECT_EQ(subidos_.size(), 2u);
  EXPECT_EQ(hash_.size(), 64u);

  d_.credenciales = [] {
    return Resultado<OpcionCredenciales>(Error("crear el archivo de opciones: disco lleno"));
  };
  r = subirCopia(d_, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(),
            "copia de la base de datos: crear el archivo de opciones: disco lleno");

  d_.raiz = raiz_ / "no-existe";
  r = subirCopia(d_, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("no-existe"), std::string::npos) << r.error().Mensaje();
}

TEST_F(Copia, LosArchivosQueNoSePuedenLeerSeCuentanEnLaPieza) {
  ::tzset();
  // A link to a missing target appears in the folder listing but cannot be opened, which makes it
  // an unreadable file even when the tests run as root.
  ASSERT_EQ(::symlink("no-existe", (app_ + "/MyFiles/roto1").c_str()), 0);
  ASSERT_TRUE(subirCopia(d_, false));
  EXPECT_EQ(piezas_.back(), "Subida 29/09 10:00 (1 archivo no se ha podido leer)");
  ASSERT_EQ(::symlink("no-existe", (app_ + "/MyFiles/roto2").c_str()), 0);
  ASSERT_TRUE(subirCopia(d_, false));
  // The second broken link raises the count from 1 to 2 but leaves the hash alone, so this
  // unforced backup is up to date and still reports what it left out.
  EXPECT_EQ(piezas_.back(), "Al día (sin cambios) 10:00 (2 archivos no se han podido leer)");
}

}  // namespace
}  // namespace bv
