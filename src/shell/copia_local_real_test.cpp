// The backup of a real local POS: the demo package's MariaDB server and PHP with the demo
// application installed, uploading to the demo cloud. While it runs, a watcher reads every
// /proc/*/cmdline: the database passwords may show neither there nor in agente.log.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "apoyo/nube_demo.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"
#include "backup/copia.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/json.h"
#include "cloud/nube.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/local.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"
#include "shell/copia_local.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Looks at the running processes from its own thread every 2 ms, for as long as the backups under
// test run. It searches for the secrets as plain text, and also counts dump processes to show that
// it was looking at the right moment.
class VigilanteDeSecretos {
 public:
  explicit VigilanteDeSecretos(std::vector<std::string> secretos) : secretos_(std::move(secretos)) {
    hilo_ = std::thread([this] {
      while (!parar_) {
        mirar();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  // A failed ASSERT leaves the test early; without this join, destroying a running std::thread
  // would end the whole test program.
  ~VigilanteDeSecretos() { Parar(); }
  void Parar() {
    parar_ = true;
    // The test stops the watcher and the destructor does so again: the second time there is
    // nothing left to join.
    if (hilo_.joinable()) hilo_.join();
  }
  int Volcados() const { return volcados_; }
  const std::string& Hallazgo() const { return hallazgo_; }  // after Parar

 private:
  void mirar() {
    for (const auto& p : prueba::procesosEnCurso()) {
      // Counts sightings, not dumps: one that lasts 20 ms may be counted several times, and a very
      // short one may be missed. Only "more than zero" means anything.
      if (p.orden.find("mariadb-dump") != std::string::npos) ++volcados_;
      for (const auto& s : secretos_) {
        if (p.orden.find(s) != std::string::npos) hallazgo_ = p.orden;
      }
    }
  }

  std::vector<std::string> secretos_;
  std::atomic<bool> parar_{false};
  std::atomic<int> volcados_{0};
  std::string hallazgo_;  // written by the watcher thread only, read after the join
  std::thread hilo_;
};

// The archive's entries (name → content), read by Python's tarfile.
Json entradas(const std::string& archivo) {
  // The path goes between single quotes in a shell command, so it must not contain one. Python
  // prints only after reading every member, so an entry without content, such as a folder, makes
  // it fail with no output.
  const std::string orden =
      "python3 -c 'import json,sys,tarfile\n"
      "t=tarfile.open(sys.argv[1])\n"
      "print(json.dumps({m.name: t.extractfile(m).read().decode(\"utf-8\",\"replace\") for m in "
      "t}))' '" +
      archivo + "'";
  FILE* p = ::popen(orden.c_str(), "r");
  std::string texto;
  char buf[4096];
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) texto.append(buf, n);
  if (p) ::pclose(p);
  auto j = analizarJson(texto);
  // Output that does not parse becomes a null Json, which the caller's is_object check turns into
  // a test failure.
  return j ? *j : Json();
}

// A folder that does not exist yet gives an empty list, since the error code ends the loop before
// its first turn. Sorting is needed because directory order is unspecified.
std::vector<std::string> copiasEn(const std::string& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(carpeta, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) r.push_back(it->path().string());
  }
  std::sort(r.begin(), r.end());
  return r;
}

// Builds a whole POS for each test: demo cloud, log file, database server, installed application
// and an account token in the settings. Each test then calls subirCopia directly, without the
// periodic task.
class CopiaReal : public testing::Test {
 protected:
  void SetUp() override {
    if (prueba::paqueteDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    ASSERT_TRUE(nube_.Lista());
    auto anexo = Fichero::Anexar(dir_ / "agente.log", 0600);
    ASSERT_TRUE(anexo);
    // The log goes to the file before the POS exists, so that the later search for passwords also
    // covers what its creation writes.
    DiarioGlobal().Dirigir(std::move(*anexo));

    auto l = NuevoLocal(dir_ / "local", mudo_.bucle);
    ASSERT_TRUE(l) << l.error().Mensaje();
    local_ = std::move(*l);
    php_ = std::make_unique<Php>(prueba::paqueteDemo(), local_->aplicacion());
    auto m = prueba::mariaDeDemo(*local_);
    ASSERT_TRUE(m) << m.error().Mensaje();
    maria_ = std::move(*m);

    // The demo application, installed as the first-run page would.
    fs::copy(prueba::paqueteDemo() + "/app", local_->aplicacion().app(),
             fs::copy_options::recursive);
    ASSERT_TRUE(
        local_->aplicacion().EscribirConfig(local_->aplicacion().ConfigBase("Bar La Prueba")));
    const auto inst = php_->Script(
        "local/fs-install.php",
        R"({"email":"ana@ejemplo.es","nombre":"Bar La Prueba","password":"tijeras-2026","tipo":"restaurante"})");
    ASSERT_TRUE(inst.resultado) << inst.texto;
    prueba::escribirArchivo(local_->aplicacion().app() + "/MyFiles/carta del día.pdf",
                            "%PDF-1.4 carta");

    const std::string token = nube_.NuevaCuenta("ana@ejemplo.es");
    ASSERT_EQ(token.size(), 64u);
    // Changed in memory only, which is enough: the backup reads the account through the same
    // settings object.
    local_->ajustes().CambiarCfg([&](LocalCfg& c) { c.Token = token; });
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when these may still be null.
    if (local_ && maria_) maria_->Parar();
    // The global log outlives the fixture, so it must let go of the file in dir_.
    DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
  }

  // Empty when the backup has no line yet, which is how a test sees that no upload was announced.
  std::string pieza() const {
    for (const auto& p : local_->Estado().Piezas) {
      if (p.Nombre == kPiezaCopia) return p.Texto;
    }
    return "";
  }
  // Static, because it runs while the members are still being initialised. It returns the folder
  // so that nube_ can be built in one expression.
  static std::string paqueteFalso(const CarpetaPrivada& c) {
    prueba::escribirArchivo(c / "brevanto-local-linux.zip", "no es un paquete");
    return c.Ruta();
  }

  // The order of these members matters: the cloud needs the package folder, and BV_NUBE needs the
  // cloud's address. The POS, PHP and the server come last, so they are destroyed before the
  // folder and the cloud they use.
  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{paqueteFalso(paquetes_)};
  prueba::VariableTemporal bvNube_{"BV_NUBE", nube_.Url()};
  prueba::VariableTemporal sinProxy_{"http_proxy", std::nullopt};
  prueba::BucleMudo mudo_;
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  PartesCopia partes() {
    return {local_->ajustes(), local_->piezas(), local_->aplicacion(), *php_, maria_.get()};
  }

  std::unique_ptr<Local> local_;
  std::unique_ptr<Php> php_;
  std::unique_ptr<Maria> maria_;
};

// Four backups in a row: the first uploads, the second finds nothing new, the third is cut off and
// the fourth uploads the change. The cloud therefore holds 1, 1 and finally 2 archives.
TEST_F(CopiaReal, SubeUnaVezNoSubeSinCambiosYTrasUnCorteVuelveASubir) {
  const LocalCfg cfg = local_->ajustes().Cfg();
  VigilanteDeSecretos vigilante({cfg.ClaveRoot, cfg.ClaveBD});

  auto r = subirCopia(partes(), false);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_TRUE(pieza().starts_with("Subida ")) << pieza();
  const std::string hash = local_->ajustes().Cfg().CopiaHash;
  EXPECT_EQ(hash.size(), 64u);
  // The hash must be in the settings file too, or a restart would forget the upload.
  EXPECT_NE(prueba::leerArchivo(local_->ajustes().ruta()).find(hash), std::string::npos);
  auto copias = copiasEn(nube_.Datos() + "/copias");
  ASSERT_EQ(copias.size(), 1u);
  const Json e = entradas(copias[0]);
  ASSERT_TRUE(e.is_object());
  EXPECT_NE(e.value("bd.sql", "").find("CREATE TABLE"), std::string::npos);
  // A date inside the dump would make each one different, and the next backup could never find "no
  // changes".
  EXPECT_EQ(e.value("bd.sql", "").find("Dump completed on"), std::string::npos)
      << "el volcado lleva fecha";
  auto ajustes = analizarJson(e.value("ajustes.json", ""));
  ASSERT_TRUE(ajustes && ajustes->is_object()) << e.value("ajustes.json", "");
  EXPECT_NE(e.value("ajustes.json", "").find("Bar La Prueba"), std::string::npos);
  EXPECT_EQ(e.value("MyFiles/carta del día.pdf", ""), "%PDF-1.4 carta");

  // Nothing changed: the same dump, the same export, the same files.
  r = subirCopia(partes(), false);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_TRUE(pieza().starts_with("Al día (sin cambios) ")) << pieza();
  EXPECT_EQ(local_->ajustes().Cfg().CopiaHash, hash);
  EXPECT_EQ(copiasEn(nube_.Datos() + "/copias").size(), 1u);

  // A change, and the line goes dead mid-exchange: nothing counts as uploaded.
  prueba::escribirArchivo(local_->aplicacion().app() + "/MyFiles/carta del día.pdf",
                          "%PDF-1.4 carta nueva");
  nube_.Fallos(R"({"cortar":true,"rutas":["/local.php"]})");
  r = subirCopia(partes(), false);
  nube_.Fallos("{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), sinConexionNube())) << r.error().Mensaje();
  // The old hash has to stay: if the new one were noted here, the next backup would see no change
  // and the new menu would never go up.
  EXPECT_EQ(local_->ajustes().Cfg().CopiaHash, hash);

  r = subirCopia(partes(), false);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_NE(local_->ajustes().Cfg().CopiaHash, hash);
  EXPECT_EQ(copiasEn(nube_.Datos() + "/copias").size(), 2u);

  vigilante.Parar();
  // Finding no password proves something only if the watcher saw at least one dump running.
  EXPECT_GT(vigilante.Volcados(), 0) << "el vigilante no vio ningún volcado";
  EXPECT_EQ(vigilante.Hallazgo(), "");
  const std::string log = prueba::leerArchivo(dir_ / "agente.log");
  EXPECT_EQ(log.find(cfg.ClaveRoot), std::string::npos) << log;
  EXPECT_EQ(log.find(cfg.ClaveBD), std::string::npos) << log;
  // Shows that the log searched above is the one the backup writes to; an empty file would pass
  // those checks as well.
  EXPECT_NE(log.find("Copia en la nube: Subida "), std::string::npos) << log;
  // No backup folder is left behind.
  for (const auto& x : fs::directory_iterator(local_->aplicacion().raiz())) {
    EXPECT_FALSE(x.path().filename().string().starts_with("copia-")) << x.path();
  }
}

// The cloud dies while it takes a backup in (it holds the upload, answering late, and is
// killed): a plain "no connection", nothing counts as uploaded, no backup folder stays; with
// a cloud there again the next backup goes up.
TEST_F(CopiaReal, LaNubeMuereDuranteLaSubida) {
  const std::string token = local_->ajustes().Cfg().Token;
  // Held by pointer so that the other thread can destroy it in the middle of the upload.
  auto muere = std::make_unique<prueba::NubeDemo>(paqueteFalso(paquetes_));
  ASSERT_TRUE(muere->Lista());
  // Each cloud has its own accounts, so the token from SetUp is put aside and restored for the
  // last backup.
  const std::string otroToken = muere->NuevaCuenta("ana@ejemplo.es");
  ASSERT_EQ(otroToken.size(), 64u);
  local_->ajustes().CambiarCfg([&](LocalCfg& c) { c.Token = otroToken; });
  muere->Fallos(R"({"lento":30})");
  prueba::VariableTemporal otra("BV_NUBE", muere->Url());

  // True only while a backup is under way with its archive already created, since its folder goes
  // when it ends.
  const auto archivoHecho = [&] {
    for (const auto& x : fs::directory_iterator(local_->aplicacion().raiz())) {
      if (x.path().filename().string().starts_with("copia-") &&
          fs::exists(x.path() / "copia.tar.gz"))
        return true;
    }
    return false;
  };
  bool enVuelo = false;
  std::thread asesino([&] {
    // The archive made, then a moment for its bytes to reach the cloud, which sits on them.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!archivoHecho() && std::chrono::steady_clock::now() < fin)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Read just before the kill: if the folder is already gone, the backup ended by itself and the
    // test would prove nothing.
    enVuelo = archivoHecho();  // the backup still waits for the cloud's answer
    muere.reset();
  });
  const auto inicio = std::chrono::steady_clock::now();
  auto r = subirCopia(partes(), false);
  // Joined before any ASSERT can return, because the thread uses this function's locals. The join
  // also makes enVuelo, a plain bool, readable here.
  asesino.join();
  ASSERT_TRUE(enVuelo) << "the backup ended before the cloud was killed";
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), sinConexionNube())) << r.error().Mensaje();
  // Measured from before the backup began, so the 25 seconds cover making the archive, the 1.5
  // second pause and noticing the dead cloud.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(25))
      << "it waited for the dead cloud";
  EXPECT_EQ(local_->ajustes().Cfg().CopiaHash, "");
  EXPECT_EQ(pieza(), "");  // the periodic task shows the error; nothing claims an upload
  for (const auto& x : fs::directory_iterator(local_->aplicacion().raiz())) {
    EXPECT_FALSE(x.path().filename().string().starts_with("copia-")) << x.path();
  }

  local_->ajustes().CambiarCfg([&](LocalCfg& c) { c.Token = token; });
  prueba::VariableTemporal vuelta("BV_NUBE", nube_.Url());
  r = subirCopia(partes(), false);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(local_->ajustes().Cfg().CopiaHash.size(), 64u);
  // One archive and not two: this cloud received nothing from the failed attempt, which went to
  // the other one.
  EXPECT_EQ(copiasEn(nube_.Datos() + "/copias").size(), 1u);
}

}  // namespace
}  // namespace bv
