// The updater against a download area of the test's own (a signed manifest and a program):
// when it installs, and when it must not.
#include "shell/actualizador.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "base/cripto.h"
#include "cola_demo.h"
#include "package/manifiesto.h"
#include "shell/cambio.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

const Bytes32 kSemilla =
    *claveDeHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");

TEST(Calma, SoloTrasUnRatoSinCambios) {
  Calma c;
  const Monotono t0{};
  EXPECT_FALSE(c.Tranquila(t0, 0ms)) << "nothing seen yet";
  c.Ver(5, t0);
  EXPECT_FALSE(c.Tranquila(t0 + 99ms, 100ms));
  EXPECT_TRUE(c.Tranquila(t0 + 100ms, 100ms));
  c.Ver(5, t0 + 150ms);  // the same count: still quiet since t0
  EXPECT_TRUE(c.Tranquila(t0 + 150ms, 100ms));
  c.Ver(6, t0 + 200ms);  // a request
  EXPECT_FALSE(c.Tranquila(t0 + 250ms, 100ms));
  EXPECT_TRUE(c.Tranquila(t0 + 300ms, 100ms));
}

class Actualizador_ : public testing::Test {
 protected:
  void SetUp() override {
    prueba::escribirArchivo(instalado(), "programa viejo");
    auto nube = ColaDemo::Nueva("t");
    ASSERT_TRUE(nube);
    nube_ = std::move(*nube);
    const std::string programa = "programa nuevo";
    Sha256 sha;
    sha.Anadir(programa);
    const std::string manifiesto =
        R"({"serie":3,"caduca":"2999-01-01T00:00:00Z","programas":[{"programa":"brevanto-tpv","sistema":"linux",)"
        R"("version":"2026.10.15","archivo":"nuevo","tamano":14,"sha256":")" +
        hex(*sha.Final()) + R"("}]})";
    const std::string sobre = *firmarManifiesto(manifiesto, kSemilla);
    nube_->Intervenir([sobre, programa](const PeticionVista& v) -> std::optional<RespuestaDemo> {
      if (v.ruta == "/d/actualizaciones.json") return RespuestaDemo{200, sobre, {}, {}};
      if (v.ruta == "/d/nuevo") return RespuestaDemo{200, programa, {}, {}};
      return RespuestaDemo{404, "", {}, {}};
    });
  }

  std::string instalado() const { return dir_ / "Brevanto TPV"; }

  OpcionesActualizacion opciones() const {
    OpcionesActualizacion o;
    o.busqueda.base = nube_->Url() + "/d/";
    o.busqueda.clave = *publicaEd25519(kSemilla);
    o.busqueda.programa = "brevanto-tpv";
    o.busqueda.sistema = "linux";
    o.busqueda.version = "2026.09.29";
    o.instalado = instalado();
    o.memoria = dir_ / "actualizacion.json";
    o.puertoEstado = 9181;
    o.periodo = 50ms;
    o.calma = 300ms;
    o.limite = 5s;
    return o;
  }

  TiendaParaActualizar tienda() {
    TiendaParaActualizar t;
    t.actividad = [this] { return actividad_.load(); };
    t.copiaEnCurso = [this] { return copia_.load(); };
    t.localListo = [] { return true; };
    t.impresionEnMarcha = [] { return false; };
    t.parar = [this] { parado_ = true; };
    t.lanzar = [this](const std::string& programa, const std::vector<std::string>& args) -> Hecho {
      std::lock_guard<std::mutex> l(mu_);
      lanzado_ = programa;
      args_ = args;
      if (!lanzable_) return Error("no se puede lanzar");
      return {};
    };
    t.salir = [this] { salido_ = true; };
    return t;
  }

  bool esperarEstado(Actualizador& a, const std::string& e, std::chrono::milliseconds limite = 5s) {
    return prueba::esperarA([&] { return a.Estado().estado == e; }, limite);
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::unique_ptr<ColaDemo> nube_;
  std::atomic<std::uint64_t> actividad_{0};
  std::atomic<bool> copia_{false};
  std::atomic<bool> parado_{false};
  std::atomic<bool> salido_{false};
  bool lanzable_ = true;
  std::mutex mu_;
  std::string lanzado_;
  std::vector<std::string> args_;
};

// A busy shop keeps the update waiting; once it has been quiet for the while, the previous
// version is kept beside the new one and started as the watchdog, and this process leaves.
TEST_F(Actualizador_, EsperaALaCalmaYLuegoInstala) {
  Actualizador a(opciones(), tienda(), RelojReal());
  a.Iniciar();
  ASSERT_TRUE(esperarEstado(a, "preparada")) << a.Estado().texto;
  EXPECT_EQ(a.Estado().texto,
            "Actualización preparada: se instalará cuando el local esté tranquilo");
  EXPECT_EQ(a.Estado().version, "2026.10.15");
  for (int i = 0; i < 10; ++i) {  // a request every 100 ms for a second
    actividad_++;
    std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(salido_.load()) << "installed while the shop was busy";
  }
  ASSERT_TRUE(prueba::esperarA([&] { return salido_.load(); }, 3s));
  EXPECT_TRUE(parado_.load());
  // The new version takes the installed name only once this process has ended: the
  // watchdog's work.
  EXPECT_EQ(prueba::leerArchivo(instalado()), "programa viejo");
  EXPECT_EQ(prueba::leerArchivo(rutaAnterior(instalado())), "programa viejo");
  EXPECT_EQ(prueba::leerArchivo(rutaNueva(instalado())), "programa nuevo");
  std::lock_guard<std::mutex> l(mu_);
  EXPECT_EQ(lanzado_, rutaAnterior(instalado()));
  EXPECT_EQ(args_, (std::vector<std::string>{"--vigilar-actualizacion", "2026.10.15", "2026.09.29",
                                             "9181", "3", "1", "0", "5000"}));
  const std::string memoria = prueba::leerArchivo(dir_ / "actualizacion.json");
  EXPECT_NE(memoria.find("\"serie\": 3"), std::string::npos) << memoria;
  EXPECT_NE(memoria.find("\"a\": \"2026.10.15\""), std::string::npos) << memoria;
}

// Never during a backup, not even when the owner asks; the owner's button skips the wait.
TEST_F(Actualizador_, NuncaDuranteUnaCopiaYElBotonNoEspera) {
  OpcionesActualizacion o = opciones();
  o.calma = std::chrono::hours(1);
  copia_ = true;
  Actualizador a(o, tienda(), RelojReal());
  EXPECT_FALSE(a.AplicarYa()) << "nothing prepared yet";
  a.Iniciar();
  ASSERT_TRUE(esperarEstado(a, "preparada"));
  const Hecho r = a.AplicarYa();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(),
            "se está haciendo la copia de seguridad: la actualización se instalará al terminar");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(salido_.load());
  copia_ = false;
  ASSERT_TRUE(a.AplicarYa());
  ASSERT_TRUE(prueba::esperarA([&] { return salido_.load(); }, 3s))
      << "an hour of calm was not waited for";
  EXPECT_EQ(prueba::leerArchivo(rutaAnterior(instalado())), "programa viejo");
}

// Without a watchdog nobody would put the new version in place: the old one says why and
// carries on, its POS never stopped, and the download is kept for the next attempt.
TEST_F(Actualizador_, SinVigilanteSeQuedaLaVersionQueHay) {
  lanzable_ = false;
  OpcionesActualizacion o = opciones();
  o.calma = 0ms;
  o.periodo = std::chrono::hours(1);
  Actualizador a(o, tienda(), RelojReal());
  a.Iniciar();
  ASSERT_TRUE(prueba::esperarA([&] { return a.Estado().mal; }, 5s));
  EXPECT_EQ(a.Estado().texto, "No se ha podido instalar la versión 2026.10.15: no se puede lanzar");
  EXPECT_FALSE(salido_.load());
  EXPECT_FALSE(parado_.load());
  EXPECT_EQ(prueba::leerArchivo(instalado()), "programa viejo");
  EXPECT_EQ(prueba::leerArchivo(rutaNueva(instalado())), "programa nuevo");
  EXPECT_EQ(a.Estado().estado, "preparada");
  const std::string memoria = prueba::leerArchivo(dir_ / "actualizacion.json");
  EXPECT_NE(memoria.find("\"a\": \"\""), std::string::npos) << memoria;
}

}  // namespace
}  // namespace bv
