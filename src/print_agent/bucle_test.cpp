#include "print_agent/bucle.h"

#include <gtest/gtest.h>

#include <functional>

#include "apoyo/temporal.h"
#include "base/reloj_falso.h"
#include "cola_demo.h"
#include "print_agent/archivo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

// The real loop against a demo queue on loopback, printing into a file, on a fake clock.
class BucleCola : public testing::Test {
 protected:
  void SetUp() override {
    auto c = ColaDemo::Nueva("tok");
    ASSERT_TRUE(c);
    cola_ = std::move(*c);
    impresora_ = std::make_unique<Archivo>(dir_ / "tickets.bin", 80);
    bucle_ = std::make_unique<Bucle>(
        std::make_unique<Cliente>(Config{cola_->Url(), "tok"}, "2026.09.29"), *impresora_, reloj_);
  }
  std::vector<std::string> acciones() const {
    std::vector<std::string> r;
    for (const auto& p : cola_->Peticiones()) r.push_back(p.Consulta("action"));
    return r;
  }
  void fallar(int estado) {
    cola_->Intervenir([=](const PeticionVista& v) -> std::optional<RespuestaDemo> {
      if (v.Consulta("action") == "print-next") return RespuestaDemo{estado, "", {}, {}};
      return std::nullopt;
    });
  }
  void normal() { cola_->Intervenir(nullptr); }
  std::string impreso() const { return prueba::leerArchivo(dir_ / "tickets.bin"); }

  prueba::VariableTemporal sinProxy_{"HTTP_PROXY", std::nullopt};
  prueba::CarpetaTemporal dir_;
  RelojFalso reloj_;
  std::unique_ptr<ColaDemo> cola_;
  std::unique_ptr<Impresoras> impresora_;
  std::unique_ptr<Bucle> bucle_;
};

TEST_F(BucleCola, PrimerPasoInformaYLuegoPide_ImprimeYAvisa) {
  EXPECT_TRUE(bucle_->DebePasar());  // a token is set
  const auto id = cola_->Encolar("Barra", "", std::string("\x1b@uno\0\xff", 7));
  EXPECT_EQ(bucle_->Paso(), Duracion::zero());
  EXPECT_EQ(acciones(), (std::vector<std::string>{"print-impresoras", "print-next", "print-done"}));
  EXPECT_EQ(cola_->Peticiones()[0].Campo("impresoras"), R"([{"nombre":"Archivo","ancho":80}])");
  EXPECT_EQ(cola_->Peticiones()[0].Campo("predeterminada"), "Archivo");
  EXPECT_EQ(cola_->Peticiones()[2].Consulta("id"), std::to_string(id));
  EXPECT_EQ(impreso(), std::string("\x1b@uno\0\xff", 7));

  const Estado e = bucle_->Estado();
  EXPECT_TRUE(e.Conectado);
  EXPECT_EQ(e.Error, "");
  EXPECT_EQ(e.UltimoPaso, reloj_.AhoraPared());
  ASSERT_TRUE(e.Impresoras);
  EXPECT_EQ(*e.Impresoras, (std::vector<Impresora>{{"Archivo", 80}}));
  ASSERT_EQ(e.Trabajos.size(), 1u);
  EXPECT_EQ(e.Trabajos[0].ID, id);
  EXPECT_EQ(e.Trabajos[0].Destino, "Barra");
  EXPECT_EQ(e.Trabajos[0].Impresora, "Archivo");  // the default printer, as none was named
  EXPECT_TRUE(e.Trabajos[0].Ok);

  // The queue is empty now: 2 s, and no new printer report within five minutes.
  EXPECT_EQ(bucle_->Paso(), seconds(2));
  EXPECT_EQ(acciones().back(), "print-next");
  EXPECT_EQ(acciones().size(), 4u);
}

TEST_F(BucleCola, TicketIlegibleSeAvisaComoErrorYEspera) {
  cola_->EncolarJson(R"({"id":9,"destino":"Cocina","impresora":"Cocina","escpos":"no*base6"})");
  EXPECT_EQ(bucle_->Paso(), seconds(2));
  const auto p = cola_->Peticiones().back();
  EXPECT_EQ(p.Consulta("action"), "print-error");
  EXPECT_EQ(p.Consulta("id"), "9");
  EXPECT_EQ(p.Campo("error"), "base64 no válido en el byte 2");
  EXPECT_EQ(impreso(), "");
  const auto e = bucle_->Estado();
  ASSERT_EQ(e.Trabajos.size(), 1u);
  EXPECT_FALSE(e.Trabajos[0].Ok);
  EXPECT_EQ(e.Trabajos[0].Impresora, "Cocina");
  EXPECT_EQ(e.Trabajos[0].Error, "base64 no válido en el byte 2");
  EXPECT_TRUE(e.Conectado);  // the queue itself answered
}

TEST_F(BucleCola, FalloDeImpresionSeAvisaConElMensajeDelAparato) {
  Archivo roto(dir_ / "falta/tickets.bin", 0);
  Bucle b(std::make_unique<Cliente>(Config{cola_->Url(), "tok"}, "v"), roto, reloj_);
  cola_->Encolar("Barra", "", "x");
  EXPECT_EQ(b.Paso(), seconds(2));
  const auto p = cola_->Peticiones().back();
  EXPECT_EQ(p.Consulta("action"), "print-error");
  EXPECT_NE(p.Campo("error").find("falta/tickets.bin"), std::string::npos) << p.Campo("error");
  EXPECT_EQ(b.Estado().Trabajos[0].Error, p.Campo("error"));
}

TEST_F(BucleCola, EsperaCreceYSeReinicia_y401NoLaToca) {
  struct Paso {
    int estado;  // 0: the queue answers normally (empty)
    Duracion espera;
  };
  const Paso pasos[] = {
      {500, seconds(2)}, {500, seconds(4)}, {0, seconds(2)},  // an empty answer resets
      {500, seconds(2)}, {500, seconds(4)}, {502, seconds(8)},
      {401, seconds(30)},                                      // leaves the back-off as it was
      {500, seconds(16)}, {500, seconds(30)}, {500, seconds(30)},
      {0, seconds(2)},     {500, seconds(2)},
  };
  for (size_t i = 0; i < std::size(pasos); ++i) {
    if (pasos[i].estado == 0) {
      normal();
    } else {
      fallar(pasos[i].estado);
    }
    EXPECT_EQ(bucle_->Paso(), pasos[i].espera) << "paso " << i;
    const auto e = bucle_->Estado();
    EXPECT_EQ(e.Conectado, pasos[i].estado == 0) << "paso " << i;
    if (pasos[i].estado == 401) {
      EXPECT_EQ(e.Error, "el código de conexión ya no vale: pega el código nuevo de Configuración → Impresión");
    } else if (pasos[i].estado != 0) {
      EXPECT_EQ(e.Error, "el TPV respondió " + std::to_string(pasos[i].estado));
    }
  }
}

TEST_F(BucleCola, InformeCadaCincoMinutosYTrasDetectarOConectar) {
  const auto informes = [&] {
    size_t n = 0;
    for (const auto& a : acciones()) n += a == "print-impresoras";
    return n;
  };
  (void)bucle_->Paso();
  EXPECT_EQ(informes(), 1u);
  reloj_.Avanzar(299s);
  (void)bucle_->Paso();
  EXPECT_EQ(informes(), 1u);
  reloj_.Avanzar(1s);
  (void)bucle_->Paso();
  EXPECT_EQ(informes(), 2u);
  bucle_->Detectar();
  (void)bucle_->Paso();
  EXPECT_EQ(informes(), 3u);

  // A failing report is retried at every step and leaves the shown list alone.
  cola_->Intervenir([](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    if (v.Consulta("action") == "print-impresoras") return RespuestaDemo{500, "", {}, {}};
    return std::nullopt;
  });
  bucle_->Detectar();
  (void)bucle_->Paso();
  (void)bucle_->Paso();
  EXPECT_EQ(informes(), 5u);
  EXPECT_TRUE(bucle_->Estado().Impresoras);

  // Conectar: the new queue from the next request on, with a report first.
  auto otra = ColaDemo::Nueva("otro");
  ASSERT_TRUE(otra);
  fallar(500);
  (void)bucle_->Paso();
  EXPECT_EQ(bucle_->Paso(), seconds(4));
  bucle_->Conectar(Config{(*otra)->Url(), "otro"});
  // The new queue fails too: its back-off starts again at 2 s (8 s had Conectar kept it).
  (*otra)->Intervenir([](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    if (v.Consulta("action") == "print-next") return RespuestaDemo{500, "", {}, {}};
    return std::nullopt;
  });
  EXPECT_EQ(bucle_->Paso(), seconds(2));
  const auto ps = (*otra)->Peticiones();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].Consulta("action"), "print-impresoras");
  EXPECT_EQ(ps[1].Consulta("token"), "otro");
}

// A printer during whose printing the user pastes another connection code.
class ImpresoraQueReconecta final : public Impresoras {
 public:
  std::function<void()> alImprimir;
  Hecho Imprimir(const std::string&, std::string_view) override {
    alImprimir();
    return {};
  }
  Resultado<std::vector<Impresora>> Lista() override { return std::vector<Impresora>{{"Barra", 80}}; }
  std::string Predeterminada() override { return "Barra"; }
};

TEST_F(BucleCola, ElAvisoVaALaColaDeLaQueVinoElTrabajo) {
  auto otra = ColaDemo::Nueva("otro");
  ASSERT_TRUE(otra);
  ImpresoraQueReconecta impresora;
  Bucle b(std::make_unique<Cliente>(Config{cola_->Url(), "tok"}, "v"), impresora, reloj_);
  impresora.alImprimir = [&] { b.Conectar(Config{(*otra)->Url(), "otro"}); };
  const auto id = cola_->Encolar("Barra", "", "x");
  (*otra)->Encolar("Mesa 1", "", "y");  // the same number in the other queue
  EXPECT_EQ(b.Paso(), Duracion::zero());
  const auto ps = cola_->Peticiones();
  ASSERT_FALSE(ps.empty());
  EXPECT_EQ(ps.back().Consulta("action"), "print-done");
  EXPECT_EQ(ps.back().Consulta("id"), std::to_string(id));
  EXPECT_EQ(ps.back().Consulta("token"), "tok");
  EXPECT_TRUE((*otra)->Peticiones().empty());
  EXPECT_EQ((*otra)->Pendientes(), 1u);
}

TEST_F(BucleCola, VeinteRegistrosElMasNuevoPrimero_yCopiasQuietas) {
  const Estado antes = bucle_->Estado();
  for (int i = 1; i <= 21; ++i) {
    Registro r;
    r.ID = i;
    bucle_->Anotar(r);
  }
  const Estado e = bucle_->Estado();
  ASSERT_EQ(e.Trabajos.size(), kMaxRegistros);
  EXPECT_EQ(e.Trabajos.front().ID, 21);
  EXPECT_EQ(e.Trabajos.back().ID, 2);
  EXPECT_TRUE(antes.Trabajos.empty());
  bucle_->Anotar(Registro{});
  EXPECT_EQ(e.Trabajos.front().ID, 21);
}

TEST_F(BucleCola, SinTokenNiPasoNoDebePasar) {
  Bucle b(std::make_unique<Cliente>(Config{}, "v"), *impresora_, reloj_);
  EXPECT_FALSE(b.DebePasar());
  b.Conectar(Config{cola_->Url(), "tok"});
  EXPECT_TRUE(b.DebePasar());
  (void)b.Paso();
  b.Conectar(Config{});
  EXPECT_TRUE(b.DebePasar());  // once stepping, it keeps stepping
}

TEST(Origen, DeLaDireccionConfigurada) {
  RelojFalso reloj;
  Archivo a("/dev/null", 0);
  struct Caso {
    const char* url;
    const char* origen;
  };
  for (const Caso c : {Caso{"http://127.0.0.1:9181/tpv/x?y=1", "http://127.0.0.1:9181"},
                       Caso{"HTTPS://usuario:clave@bar.brevanto.es/", "https://bar.brevanto.es"},
                       Caso{"https://bar.brevanto.es", "https://bar.brevanto.es"},
                       Caso{"", ""}, Caso{"no es url", ""}, Caso{"/solo/ruta", ""}}) {
    Bucle b(std::make_unique<Cliente>(Config{c.url, "t"}, "v"), a, reloj);
    EXPECT_EQ(b.Origen(), c.origen) << c.url;
  }
}

}  // namespace
}  // namespace bv
