// A full disk: the folder under test is a small tmpfs mounted by the test (root only, as CI
// runs), filled by what the program writes. The package download, the unpacking, the
// transfer and the backup each fail with a Spanish message, leave no half file and keep the
// previous state; with the space back, the next attempt works.
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "apoyo/nube_demo.h"
#include "apoyo/temporal.h"
#include "backup/copia.h"
#include "base/base64.h"
#include "base/cripto.h"
#include "cloud/traslado.h"
#include "package/apoyo_zip.h"
#include "package/descargar.h"
#include "package/nombre.h"
#include "package/preparar.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kSinEspacio = "no queda espacio en el disco";

std::string ruido(size_t n, unsigned semilla) {
  std::mt19937 azar(semilla);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(azar());
  return s;
}

// Every file under carpeta, relative.
std::vector<std::string> contenido(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(carpeta))
    r.push_back(fs::relative(e.path(), carpeta).string());
  std::sort(r.begin(), r.end());
  return r;
}

class DiscoLleno : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "a small disk needs mounting a tmpfs, which only root can";
    fs::create_directories(disco_);
    ASSERT_EQ(::mount("tmpfs", disco_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700"),
              0)
        << std::strerror(errno);
    montado_ = true;
  }
  void TearDown() override {
    if (montado_) ::umount2(disco_.c_str(), MNT_DETACH);
  }
  // The space comes back.
  void ampliar() {
    ASSERT_EQ(::mount("tmpfs", disco_.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
  }
  // Leaves about libre bytes free.
  void llenar(size_t libre) {
    const fs::space_info s = fs::space(disco_);
    if (s.available > libre)
      prueba::escribirArchivo(disco_ + "/relleno", std::string(s.available - libre, 'x'));
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::string disco_ = dir_ / "disco";
  bool montado_ = false;
};

TEST_F(DiscoLleno, DescargaDelPaquete) {
  CarpetaPrivada paquetes = prueba::carpetaTemporal();
  const std::string paquete = ruido(3 << 20, 1);
  prueba::escribirArchivo(paquetes / nombrePaquete(), paquete);
  prueba::NubeDemo nube(paquetes.Ruta());
  ASSERT_TRUE(nube.Lista());
  prueba::VariableTemporal sinProxy("http_proxy", std::nullopt);
  const std::string destino = disco_ + "/" + nombrePaquete();
  prueba::escribirArchivo(destino, "paquete anterior");
  Descarga d;
  d.base = nube.Paquetes();
  d.sinDatos = 5s;

  auto r = descargar(destino, d);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(), HasSubstr(kSinEspacio));
  EXPECT_EQ(prueba::leerArchivo(destino), "paquete anterior");
  EXPECT_EQ(contenido(disco_), std::vector<std::string>{nombrePaquete()});

  ampliar();
  r = descargar(destino, d);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(destino), paquete);
}

TEST_F(DiscoLleno, Descompresion) {
  std::vector<prueba::EntradaZip> entradas = {{"version.txt", "2026.10.1\n"}};
  for (int i = 0; i < 6; ++i)
    entradas.push_back({"app/archivo" + std::to_string(i), ruido(512 << 10, i)});
  const std::string zip = dir_ / "brevanto-local-linux.zip";
  prueba::escribirZip(zip, entradas);
  // An older version, in use, must come through whole.
  fs::create_directories(disco_ + "/programa/2026.9.1");
  prueba::escribirArchivo(disco_ + "/programa/2026.9.1/version.txt", "2026.9.1\n");
  OpcionesPaquete o;
  o.programa = zip;
  o.base = "http://127.0.0.1:9/";

  auto r = PrepararPaquete(disco_, o);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(), HasSubstr(kSinEspacio));
  EXPECT_EQ(contenido(disco_), (std::vector<std::string>{"programa", "programa/2026.9.1",
                                                         "programa/2026.9.1/version.txt"}));

  ampliar();
  r = PrepararPaquete(disco_, o);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(r->carpeta + "/app/archivo5"), entradas.back().datos);
  EXPECT_EQ(prueba::leerArchivo(disco_ + "/programa/2026.9.1/version.txt"), "2026.9.1\n");
}

TEST_F(DiscoLleno, TrasladoDeLaNube) {
  CarpetaPrivada paquetes = prueba::carpetaTemporal();
  prueba::escribirArchivo(paquetes / nombrePaquete(), "no es un paquete");
  prueba::NubeDemo nube(paquetes.Ruta());
  ASSERT_TRUE(nube.Lista());
  prueba::VariableTemporal bvNube("BV_NUBE", nube.Url());
  prueba::VariableTemporal sinProxy("http_proxy", std::nullopt);
  auto par = nuevoParX25519();
  ASSERT_TRUE(par);
  const std::map<std::string, std::string> campos = {
      {"accion", "exportar"},
      {"email", "demo@brevanto.es"},
      {"password", "demo1234"},
      {"equipo", std::string(64, 'b')},
      {"clave_vf_pub",
       codificarBase64(std::string(par->publica.begin(), par->publica.end()), Base64::Estandar)}};
  const std::string carpeta = disco_ + "/traslado";
  fs::create_directories(carpeta);
  llenar(2048);

  auto r = descargarTraslado(campos, carpeta);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(), HasSubstr(kSinEspacio));

  // What the account link does with a failed transfer's folder; then the space comes back.
  fs::remove_all(carpeta);
  fs::remove(disco_ + "/relleno");
  fs::create_directories(carpeta);
  r = descargarTraslado(campos, carpeta);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(carpeta + "/MyFiles/Documentos/2025/carta.txt"),
            "Carta de Bar La Plaza (demostración)\n");
}

// The backup is made in the local root: the dump (a real child writing 2 MB) or the archive
// (3 MB of files) does not fit. Nothing is uploaded, the last backup's hash stays, the
// backup folder goes.
TEST_F(DiscoLleno, CopiaDeSeguridad) {
  const std::string app = dir_ / "app";
  fs::create_directories(app + "/MyFiles");
  prueba::escribirArchivo(app + "/MyFiles/fotos.bin", ruido(3 << 20, 7));
  const std::string volcador = dir_ / "mariadb-dump";
  // Writes as many bytes as the file "volcado" says.
  prueba::escribirArchivo(
      volcador, "#!/bin/sh\nexec head -c \"$(cat '" + (dir_ / "volcado") + "')\" /dev/zero\n");
  fs::permissions(volcador, fs::perms::owner_all);

  DependenciasCopia d;
  d.raiz = disco_;
  d.app = app;
  d.volcador = volcador;
  d.puertoBD = 33061;
  d.credenciales = [] {
    return Resultado<OpcionCredenciales>(OpcionCredenciales{"--defaults-file=/dev/null", nullptr});
  };
  std::string hash = "hash anterior";
  d.leerCuenta = [&] { return std::pair(std::string(64, 'f'), hash); };
  d.anotarSubida = [&](const std::string& h, const std::string&) { hash = h; };
  std::vector<std::string> piezas;
  d.pieza = [&](const std::string& t) { piezas.push_back(t); };
  d.phpScript = [](const std::string&, const std::string&) {
    return Corrida{"{\"nombre\": \"Bar\"}\n", {}};
  };
  int subidas = 0;
  d.subir = [&](const std::string&, const std::string&) -> Hecho {
    ++subidas;
    return {};
  };

  // The dump does not fit; then the dump does, the archive does not.
  for (const char* volcado : {"2000000", "1000"}) {
    SCOPED_TRACE(volcado);
    prueba::escribirArchivo(dir_ / "volcado", volcado);
    auto r = subirCopia(d, false);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().Mensaje(), HasSubstr(kSinEspacio));
    EXPECT_EQ(hash, "hash anterior");
    EXPECT_EQ(subidas, 0);
    EXPECT_EQ(contenido(disco_), std::vector<std::string>{});
  }
  ampliar();
  auto r = subirCopia(d, false);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(subidas, 1);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(contenido(disco_), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
