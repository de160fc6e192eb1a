// Power cuts while the program writes: a child (bv_fault_writer) performs one real write through
// the program's own functions and is killed with SIGKILL at random moments of it, many times
// over. Each time the file must be the old whole one or the new whole one, and the program's
// own reader must take it. Temporary files a kill leaves behind are counted: they show the
// kill landed mid-write, and the program never reads them (the next write of the installed
// executable or the package reuses and replaces its own).
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "escritura.h"
#include "local_pos/ajustes.h"
#include "package/apoyo_zip.h"
#include "print_agent/config.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Fixed, so that a failure can be replayed; each test draws its own sequence.
constexpr unsigned kSemilla = 20261216;

// The first write to a file of carpeta whose name starts with prefijo, by inotify: the kill
// is timed from the moment the write really starts, not from the child's start-up.
class Vigia {
 public:
  explicit Vigia(const std::string& carpeta) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, carpeta.c_str(), IN_MODIFY | IN_MOVED_TO);
  }
  ~Vigia() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for such an event; returns false at the limit.
  // IN_MOVED_TO asks for the name exactly, IN_MODIFY for its start.
  bool Esperar(const std::string& nombre, uint32_t mascara, std::chrono::milliseconds limite) {
    const auto fin = Reloj::now() + limite;
    alignas(inotify_event) char buf[8192];
    while (Reloj::now() < fin) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        if ((e->mask & mascara) != 0 && e->len > 0) {
          const std::string visto(e->name);
          if (mascara == IN_MOVED_TO ? visto == nombre : visto.starts_with(nombre)) return true;
        }
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

// Files in carpeta whose name holds texto.
int contar(const std::string& carpeta, const std::string& texto) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    if (e.path().filename().string().find(texto) != std::string::npos) ++n;
  }
  return n;
}

struct Cuenta {
  int cortes = 0;
  int aMedias = 0;  // kills that left a temporary file behind
  int viejas = 0;
  int nuevas = 0;
  long long escrituraUs = 0;  // how long one write takes here, first byte to rename
};

std::ostream& operator<<(std::ostream& o, const Cuenta& c) {
  return o << c.cortes << " cortes en una escritura de " << c.escrituraUs / 1000.0 << " ms, " << c.aMedias
           << " dejaron el temporal, " << c.viejas << " veces la versión A, " << c.nuevas << " la B";
}

// How a run ends: 0 for version A, 1 for B; anything else fails the test.
using Version = std::function<int(const std::string& hay)>;

// The child writes the version that is not there now, then the other, and so on; each run is killed at a random moment between
// the first byte of a write and a little after its rename. Leftovers are left in place, as a
// real cut would leave them, so later runs meet them too.
// escrituraUs: how long a write takes, or 0 to time one first (a whole write, not counted).
Cuenta cortarEnBucle(const std::vector<std::string>& args, const std::string& destino, const Version& version,
                     int veces, std::mt19937& azar, long long escrituraUs = 0,
                     const std::map<std::string, std::optional<std::string>>& entorno = {}) {
  const std::string carpeta = fs::path(destino).parent_path().string();
  const std::string nombre = fs::path(destino).filename().string();
  fs::create_directories(carpeta);
  Cuenta c;
  c.escrituraUs = escrituraUs;
  if (c.escrituraUs == 0) {
    Vigia v(carpeta);
    prueba::Proceso p(BV_ESCRITOR, args, entorno);
    if (!v.Esperar(nombre + ".nuevo", IN_MODIFY, 20s)) {
      ADD_FAILURE() << args[0] << ": the writer never wrote";
      return c;
    }
    const auto inicio = Reloj::now();
    if (!v.Esperar(nombre, IN_MOVED_TO, 20s)) {
      ADD_FAILURE() << args[0] << ": the write never ended";
      return c;
    }
    c.escrituraUs = std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - inicio).count();
  }
  std::uniform_int_distribution<long long> retraso(0, c.escrituraUs * 3 / 2);
  for (int i = 0; i < veces; ++i) {
    std::vector<std::string> estos = args;
    if (args.size() == 2) estos.push_back(version(prueba::leerArchivo(destino)) == 0 ? "B" : "A");
    Vigia v(carpeta);
    prueba::Proceso p(BV_ESCRITOR, estos, entorno);
    if (!v.Esperar(nombre + ".nuevo", IN_MODIFY, 20s)) {
      ADD_FAILURE() << args[0] << ": the writer never wrote";
      return c;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(retraso(azar)));
    p.Senal(SIGKILL);
    EXPECT_EQ(p.Esperar(10s), -SIGKILL) << args[0];
    ++c.cortes;
    const int hay = version(prueba::leerArchivo(destino));
    if (hay == 0) {
      ++c.viejas;
    } else if (hay == 1) {
      ++c.nuevas;
    } else {
      ADD_FAILURE() << args[0] << ": run " << i << " left neither version";
      return c;
    }
  }
  c.aMedias = contar(carpeta, nombre + ".nuevo");
  return c;
}

// Compares with the two versions written by the same function here.
Version unaDe(const std::function<void(const std::string& ruta, int version)>& escribir) {
  auto dir = std::make_shared<prueba::CarpetaTemporal>();
  escribir(*dir / "A", 0);
  escribir(*dir / "B", 1);
  const std::string a = prueba::leerArchivo(*dir / "A");
  const std::string b = prueba::leerArchivo(*dir / "B");
  EXPECT_NE(a, b);
  return [a, b](const std::string& hay) { return hay == a ? 0 : hay == b ? 1 : -1; };
}

TEST(CorteDeLuz, ConfigJson) {
  prueba::CarpetaTemporal dir;
  std::mt19937 azar(kSemilla);
  const std::string destino = dir / "config.json";
  const Version version = unaDe([](const std::string& ruta, int v) {
    ASSERT_TRUE(GuardarConfig(ruta, prueba::kUrlEscrita, prueba::relleno(v)));
  });
  ASSERT_TRUE(GuardarConfig(destino, prueba::kUrlEscrita, prueba::relleno(1)));
  const Cuenta c = cortarEnBucle({"config", dir.Ruta()}, destino, version, 100, azar);
  std::cout << "config.json: " << c << "\n";
  EXPECT_EQ(c.cortes, 100);
  EXPECT_GT(c.aMedias, 0) << "no kill landed mid-write: the test proves nothing";
  const ConfigCargada leida = CargarConfig(destino);
  EXPECT_FALSE(leida.error) << leida.error->Mensaje();
  EXPECT_EQ(leida.cfg.Token.size(), prueba::relleno(0).size());
  EXPECT_EQ(prueba::permisos(destino), 0600);
}

TEST(CorteDeLuz, LocalJson) {
  prueba::CarpetaTemporal dir;
  std::mt19937 azar(kSemilla);
  const std::string destino = dir / "local.json";
  const Version version = unaDe(
      [](const std::string& ruta, int v) { ASSERT_TRUE(guardarCfg(ruta, prueba::cfgEscrita(v))); });
  ASSERT_TRUE(guardarCfg(destino, prueba::cfgEscrita(1)));
  const Cuenta c = cortarEnBucle({"local", dir.Ruta()}, destino, version, 100, azar);
  std::cout << "local.json: " << c << "\n";
  EXPECT_EQ(c.cortes, 100);
  EXPECT_GT(c.aMedias, 0) << "no kill landed mid-write: the test proves nothing";
  // The start's reader takes it as it is: nothing put aside as damaged.
  auto leida = cargarCfg(destino, std::chrono::system_clock::now());
  ASSERT_TRUE(leida) << leida.error().Mensaje();
  EXPECT_EQ(leida->apartado, "");
  EXPECT_EQ(leida->cfg.CopiaHash.size(), prueba::relleno(0).size());
  EXPECT_EQ(prueba::permisos(destino), 0600);
}

// config.php carries random passwords, so it is judged by its form: every constant defined,
// the company's name (A or B) whole, nothing after the last line.
TEST(CorteDeLuz, ConfigPhp) {
  prueba::CarpetaTemporal dir;
  std::mt19937 azar(kSemilla);
  const std::string app = dir / "local/datos/app";
  const Version version = [](const std::string& hay) {
    const size_t n = static_cast<size_t>(std::count(hay.begin(), hay.end(), '\n'));
    if (!hay.starts_with("<?php\n") || !hay.ends_with(");\n") || n != 20) return -1;
    for (int v : {0, 1}) {
      if (hay.find("define('FS_INITIAL_EMPRESA', '" + prueba::relleno(v) + "');\n") != std::string::npos) return v;
    }
    return -1;
  };
  // The first run's own setup (the settings, the key pair) happens before the timed write.
  const Cuenta c = cortarEnBucle({"configphp", dir.Ruta()}, app + "/config.php", version, 100, azar);
  std::cout << "config.php: " << c << "\n";
  EXPECT_EQ(c.cortes, 100);
  EXPECT_EQ(prueba::permisos(app + "/config.php"), 0600);
}

// The installed executable replaced by a new one (a self-update), 4 MB each.
TEST(CorteDeLuz, EjecutableInstalado) {
  prueba::CarpetaTemporal dir;
  std::string a(4 << 20, '\0');
  std::string b(4 << 20, '\0');
  std::mt19937 azar(kSemilla);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<char>(azar());
    b[i] = static_cast<char>(a[i] ^ 0x5a);
  }
  prueba::escribirArchivo(dir / "A", a);
  prueba::escribirArchivo(dir / "B", b);
  const std::string instalado = dir / "datos/Brevanto/brevanto-impresion";
  const std::map<std::string, std::optional<std::string>> entorno = {
      {"HOME", dir.Ruta()},
      {"XDG_DATA_HOME", dir / "datos"},
      {"XDG_CONFIG_HOME", dir / "config"},
      {"LOCALAPPDATA", std::nullopt},
      {"AppData", std::nullopt}};
  fs::create_directories(dir / "datos/Brevanto");
  prueba::escribirArchivo(instalado, a);
  const Version version = [&](const std::string& hay) { return hay == a ? 0 : hay == b ? 1 : -1; };
  // Each run installs the program that is not there now.
  const auto origen = [&] { return prueba::leerArchivo(instalado) == a ? dir / "B" : dir / "A"; };
  Cuenta total = cortarEnBucle({"ejecutable", origen()}, instalado, version, 0, azar, 0, entorno);
  ASSERT_GT(total.escrituraUs, 0);
  for (int i = 0; i < 100; ++i) {
    const std::string nuevo = origen();
    const Cuenta c = cortarEnBucle({"ejecutable", nuevo}, instalado, version, 1, azar, total.escrituraUs, entorno);
    if (HasFailure()) return;
    total.cortes += c.cortes;
    total.viejas += (nuevo == dir / "B") ? c.viejas : c.nuevas;  // the old one stayed
    total.nuevas += (nuevo == dir / "B") ? c.nuevas : c.viejas;  // the new one arrived
    total.aMedias += fs::exists(instalado + ".nuevo") ? 1 : 0;
    EXPECT_EQ(prueba::permisos(instalado) & 0111, 0111);
  }
  std::cout << "ejecutable instalado (A: el anterior, B: el nuevo): " << total << "\n";
  EXPECT_GT(total.aMedias, 0) << "no kill landed in a copy: the test proves nothing";
}

// The package unpacked into "programa/<version>": a kill at any moment leaves the folder
// absent or whole, and the next start unpacks it whole.
TEST(CorteDeLuz, PaqueteDescomprimido) {
  prueba::CarpetaTemporal dir;
  std::vector<prueba::EntradaZip> entradas = {{"version.txt", "2026.10.1\n"}};
  std::mt19937 azar(kSemilla);
  for (int i = 0; i < 20; ++i) {
    std::string datos(256 << 10, '\0');
    for (char& x : datos) x = static_cast<char>(azar() % 251);
    entradas.push_back({"app/Core/archivo" + std::to_string(i) + ".php", datos});
  }
  const std::string zip = dir / "brevanto-local-linux.zip";
  prueba::escribirZip(zip, entradas);
  const std::string raiz = dir / "local";
  const std::string carpeta = raiz + "/programa/2026.10.1";
  fs::create_directories(raiz);

  const auto completa = [&]() -> ::testing::AssertionResult {
    for (const auto& e : entradas) {
      if (prueba::leerArchivo(carpeta + "/" + e.nombre) != e.datos)
        return ::testing::AssertionFailure() << e.nombre << " is not whole";
    }
    return ::testing::AssertionSuccess();
  };
  const auto preparar = [&] {
    prueba::Proceso p(BV_ESCRITOR, {"paquete", zip, raiz}, {});
    return p.Esperar(60s);
  };

  // Once whole, to learn how long unpacking takes here.
  const auto inicio = Reloj::now();
  ASSERT_EQ(preparar(), 0);
  const auto duracion = std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - inicio);
  ASSERT_TRUE(completa());

  std::uniform_int_distribution<long long> retraso(0, duracion.count() * 5 / 4);
  Cuenta c;
  for (int i = 0; i < 100; ++i) {
    // A whole folder is never unpacked again: take it away so that the next run works.
    if (fs::exists(carpeta + "/version.txt")) fs::remove_all(carpeta);
    prueba::Proceso p(BV_ESCRITOR, {"paquete", zip, raiz}, {});
    std::this_thread::sleep_for(std::chrono::microseconds(retraso(azar)));
    p.Senal(SIGKILL);
    const auto fin = p.Esperar(60s);
    ASSERT_TRUE(fin == -SIGKILL || fin == 0) << (fin ? *fin : 999);
    ++c.cortes;
    if (fs::exists(carpeta)) {
      ASSERT_TRUE(fs::exists(carpeta + "/version.txt")) << "run " << i << ": a folder without version.txt";
      ASSERT_TRUE(completa()) << "run " << i;
      ++c.nuevas;
    } else {
      ++c.viejas;
    }
    if (fs::exists(carpeta + ".nuevo")) ++c.aMedias;
  }
  c.escrituraUs = duracion.count();
  std::cout << "paquete (A: sin carpeta, B: la carpeta entera): " << c << "\n";
  EXPECT_GT(c.aMedias, 0) << "no kill landed in an unpacking: the test proves nothing";

  // Whatever the last kill left, the next start unpacks whole and leaves no remains.
  if (fs::exists(carpeta + "/version.txt")) fs::remove_all(carpeta);
  ASSERT_EQ(preparar(), 0);
  EXPECT_TRUE(completa());
  EXPECT_FALSE(fs::exists(carpeta + ".nuevo"));
}

}  // namespace
}  // namespace bv
