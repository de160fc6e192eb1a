// A first start of the local POS cut short the way a power cut does it: the program and every
// process it started are killed at the same instant, at three moments of the database's
// creation. The next start must get ready with the same secrets and a usable database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "apoyo/paquete_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string paqueteDemo() {
  const char* p = std::getenv("BV_PAQUETE_DEMO");
  return p == nullptr ? std::string() : std::string(p);
}

// A text field of local.json, or empty.
std::string campo(const std::string& json, const std::string& nombre) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + nombre + "\"\\s*:\\s*\"([^\"]*)\""))) return "";
  return m[1].str();
}

enum class Corte {
  AlAparecerLaCarpeta,  // the server's own database folder, mysql/, appears: the bootstrap's first
                        // instant
  UnSegundoDespues,     // one second after the data folder appeared: the bootstrap under way
  AlResponderElServidor,  // the new server listens; root may have no password yet
};

std::string nombre(const testing::TestParamInfo<Corte>& i) {
  switch (i.param) {
    case Corte::AlAparecerLaCarpeta:
      return "AlAparecerLaCarpeta";
    case Corte::UnSegundoDespues:
      return "UnSegundoDespues";
    case Corte::AlResponderElServidor:
      return "AlResponderElServidor";
  }
  return "";
}

class PrimerArranqueCortado : public testing::TestWithParam<Corte> {
 protected:
  void SetUp() override {
    if (prueba::zipDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    fs::create_directories(dir_ / "bin");
    // Nothing opens a browser.
    prueba::escribirArchivo(dir_ / "bin/xdg-open", "#!/bin/sh\nexit 0\n");
    ::chmod((dir_ / "bin/xdg-open").c_str(), 0755);
    fs::create_directories(raiz());
    fs::copy_file(prueba::zipDemo(),
                  raiz() + "/" + fs::path(prueba::zipDemo()).filename().string());
    // The database's port is chosen here, so the test can see the server answer on it.
    puertoBD_ = prueba::puertoLibre();
    prueba::escribirArchivo(raiz() + "/local.json",
                            "{\"puerto_bd\": " + std::to_string(puertoBD_) + "}");
  }
  void TearDown() override { matarTodo(nullptr); }

  std::string raiz() const { return dir_ / "Brevanto/local"; }
  std::string log() const { return prueba::leerArchivo(dir_ / "Brevanto/agente.log"); }
  std::map<std::string, std::optional<std::string>> entorno() const {
    return {{"LOCALAPPDATA", dir_.Ruta()},
            {"HOME", dir_.Ruta()},
            {"BV_PUERTO", std::to_string(prueba::puertoLibre())},
            {"BV_NO_INSTALAR", "1"},
            {"BV_MODO", std::nullopt},
            {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"BV_PAQUETES", "http://127.0.0.1:9/"},
            {"PATH", dir_ / "bin:/usr/bin:/bin"}};
  }

  // The processes started from under the local root: the database server (and its
  // bootstrap run) name it on their command lines.
  std::vector<pid_t> procesosDelLocal() const {
    std::vector<pid_t> r;
    for (const auto& p : prueba::procesosEnCurso()) {
      if (p.orden.find(raiz() + "/") != std::string::npos) r.push_back(p.pid);
    }
    return r;
  }

  // The program and all it started, at one instant: the children lead sessions of their
  // own, so no single group holds them all. Everything is frozen first (the program first,
  // so it starts nothing more), then killed, so none outlives the others by a step.
  void matarTodo(prueba::Proceso* programa) {
    if (programa != nullptr) ::kill(programa->Pid(), SIGSTOP);
    const std::vector<pid_t> hijos = procesosDelLocal();
    for (pid_t h : hijos) ::kill(h, SIGSTOP);
    if (programa != nullptr) ::kill(programa->Pid(), SIGKILL);
    for (pid_t h : hijos) ::kill(h, SIGKILL);
    if (programa != nullptr) programa->Esperar(10s);
    prueba::esperarA([&] { return procesosDelLocal().empty(); }, 10s);
  }

  // The data folder, or what is being made in its place, has appeared; with dentro, that
  // folder of it.
  bool hayCarpeta(const std::string& dentro = "") const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(raiz() + "/datos", ec)) {
      if (e.path().filename().string().starts_with("mariadb") &&
          fs::is_directory(e.path() / dentro, ec))
        return true;
    }
    return false;
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  int puertoBD_ = 0;
};

TEST_P(PrimerArranqueCortado, ElSiguienteArranqueQuedaListo) {
  {
    prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
    // Polled tightly: "as soon as" means within a few milliseconds.
    const auto vigilar = [&](auto pred) {
      const auto fin = std::chrono::steady_clock::now() + 90s;
      while (!pred()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(1ms);
      }
      return true;
    };
    ASSERT_TRUE(vigilar([&] { return hayCarpeta(); })) << log();
    if (GetParam() == Corte::AlAparecerLaCarpeta) {
      ASSERT_TRUE(vigilar([&] { return hayCarpeta("mysql"); })) << log();
    }
    if (GetParam() == Corte::UnSegundoDespues) std::this_thread::sleep_for(1s);
    if (GetParam() == Corte::AlResponderElServidor) {
      ASSERT_TRUE(vigilar([&] { return prueba::puertoOcupado(puertoBD_); })) << log();
    }
    EXPECT_EQ(log().find("TPV: Listo en "), std::string::npos) << "cut after the start had ended";
    matarTodo(&p);
  }
  const std::string cfg = prueba::leerArchivo(raiz() + "/local.json");
  const std::string claveRoot = campo(cfg, "clave_root");
  const std::string claveBD = campo(cfg, "clave_bd");
  ASSERT_EQ(claveRoot.size(), 32u) << cfg;
  ASSERT_FALSE(claveBD.empty()) << cfg;

  const size_t antes = log().size();
  prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
  std::string nuevo;
  ASSERT_TRUE(prueba::esperarA(
      [&] {
        nuevo = log().substr(antes);
        return nuevo.find("TPV: Listo en ") != std::string::npos ||
               nuevo.find("no ha podido arrancar") != std::string::npos;
      },
      120s))
      << nuevo;
  ASSERT_THAT(nuevo, testing::HasSubstr("TPV: Listo en ")) << nuevo;
  const std::string despues = prueba::leerArchivo(raiz() + "/local.json");
  EXPECT_EQ(campo(despues, "clave_root"), claveRoot);
  EXPECT_EQ(campo(despues, "clave_bd"), claveBD);

  // The application's user writes and reads its database with the same password.
  const std::string opciones = dir_ / "fs.cnf";
  prueba::escribirArchivo(opciones, "[client]\npassword=\"" + claveBD + "\"\n");
  ::chmod(opciones.c_str(), 0600);
  prueba::Proceso cliente(
      paqueteDemo() + "/mariadb/bin/mariadb",
      {"--defaults-file=" + opciones, "-ufs", "-h127.0.0.1", "-P" + std::to_string(puertoBD_),
       "fs_local", "-e", "CREATE TABLE t (n INT); INSERT INTO t VALUES (7); SELECT n FROM t;"},
      {});
  EXPECT_EQ(cliente.Esperar(30s), std::optional<int>(0));

  p.Senal(SIGTERM);
  EXPECT_EQ(p.Esperar(25s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(TresMomentos, PrimerArranqueCortado,
                         testing::Values(Corte::AlAparecerLaCarpeta, Corte::UnSegundoDespues,
                                         Corte::AlResponderElServidor),
                         nombre);

}  // namespace
}  // namespace bv
