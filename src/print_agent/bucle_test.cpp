#include "print_agent/bucle.h"

#include <gtest/gtest.h>

#include <functional>

#include "apoyo/temporal.h"
#include "base/diario.h"
#include "base/disco_falso.h"
#include "base/fichero.h"
#include "base/reloj_falso.h"
#include "cola_demo.h"
#include "print_agent/archivo.h"
#include "print_agent/impresos.h"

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
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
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
      {500, seconds(2)},  {500, seconds(4)},  {0, seconds(2)},  // an empty answer resets
      {500, seconds(2)},  {500, seconds(4)},  {502, seconds(8)},
      {401, seconds(30)},  // leaves the back-off as it was
      {500, seconds(16)}, {500, seconds(30)}, {500, seconds(30)},
      {0, seconds(2)},    {500, seconds(2)},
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
      EXPECT_EQ(
          e.Error,
          "el código de conexión ya no vale: pega el código nuevo de Configuración → Impresión");
    } else if (pasos[i].estado != 0) {
      EXPECT_EQ(e.Error, "el TPV respondió " + std::to_string(pasos[i].estado));
    }
  }
}

// A wake-up ends only the wait after an empty queue; a back-off after an error is waited
// out whole, however often the front door rings.
TEST_F(BucleCola, DespertarAcortaSoloLaEsperaDeColaVacia) {
  EXPECT_EQ(bucle_->Paso(), seconds(2));
  const Monotono t0 = reloj_.AhoraMonotono();
  bucle_->Despertar();
  bucle_->Dormir(seconds(2));
  EXPECT_EQ(reloj_.AhoraMonotono(), t0) << "woken: no wait";
  bucle_->Dormir(seconds(2));
  EXPECT_EQ(reloj_.AhoraMonotono(), t0 + seconds(2)) << "one ring, one shortened wait";

  fallar(500);
  const Duracion espera = bucle_->Paso();
  EXPECT_GT(espera, Duracion::zero());
  const Monotono t1 = reloj_.AhoraMonotono();
  bucle_->Despertar();
  bucle_->Dormir(espera);
  EXPECT_EQ(reloj_.AhoraMonotono(), t1 + espera);

  // A ring from before a step is answered by that step, and does not shorten its wait.
  normal();
  bucle_->Despertar();
  EXPECT_EQ(bucle_->Paso(), seconds(2));
  const Monotono t2 = reloj_.AhoraMonotono();
  bucle_->Dormir(seconds(2));
  EXPECT_EQ(reloj_.AhoraMonotono(), t2 + seconds(2));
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
  Resultado<std::vector<Impresora>> Lista() override {
    return std::vector<Impresora>{{"Barra", 80}};
  }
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

// A printer in trouble: a ticket it takes waits there and its row says why; one it refuses
// is reported with the trouble, so the POS shows what to see to.
class ImpresoraConProblema final : public Impresoras {
 public:
  bool acepta = true;
  std::string aviso;
  Hecho Imprimir(const std::string&, std::string_view) override {
    if (!acepta) return Error("error al enviar a la impresora: la impresora no responde");
    return {};
  }
  Resultado<std::vector<Impresora>> Lista() override {
    return std::vector<Impresora>{{"Barra", 80, aviso}};
  }
  std::string Predeterminada() override { return "Barra"; }
  std::string Aviso(const std::string&) override { return aviso; }
};

TEST_F(BucleCola, ProblemaDeLaImpresoraEnElRegistroYEnElError) {
  ImpresoraConProblema impresora;
  Bucle b(std::make_unique<Cliente>(Config{cola_->Url(), "tok"}, "v"), impresora, reloj_);
  impresora.aviso = "Sin papel";
  cola_->Encolar("Barra", "", "x");
  EXPECT_EQ(b.Paso(), Duracion::zero());
  EXPECT_EQ(cola_->Peticiones().back().Consulta("action"), "print-done");  // the printer has it
  Registro r = b.Estado().Trabajos[0];
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Aviso, "Sin papel");

  impresora.acepta = false;
  impresora.aviso = "Apagada o desconectada";
  cola_->Encolar("Barra", "", "y");
  EXPECT_EQ(b.Paso(), seconds(2));
  const auto p = cola_->Peticiones().back();
  EXPECT_EQ(p.Consulta("action"), "print-error");
  EXPECT_EQ(p.Campo("error"),
            "error al enviar a la impresora: la impresora no responde (Apagada o desconectada)");
  r = b.Estado().Trabajos[0];
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, p.Campo("error"));
  EXPECT_EQ(r.Aviso, "");

  // A printer without trouble leaves the row as it was.
  impresora.acepta = true;
  impresora.aviso.clear();
  cola_->Encolar("Barra", "", "z");
  EXPECT_EQ(b.Paso(), Duracion::zero());
  EXPECT_EQ(b.Estado().Trabajos[0].Aviso, "");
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

// With the record of printed jobs in a file, and a queue that hands a job out again until its
// report is answered, as a real POS does.
class BucleImpresos : public BucleCola {
 protected:
  void SetUp() override {
    BucleCola::SetUp();
    cola_->Reentregar(true);
    bucle_ = nuevo(*cola_);
  }
  std::unique_ptr<Bucle> nuevo(const ColaDemo& c, Disco& disco = DiscoDelSistema()) {
    ClienteHttp::Opciones http;
    http.total = std::chrono::milliseconds(400);  // the "no answer in time" case
    return std::make_unique<Bucle>(std::make_unique<Cliente>(Config{c.Url(), c.Token()}, "v", http),
                                   *impresora_, reloj_,
                                   Impresos::Nuevos(rutaImpresos(), reloj_, disco));
  }
  std::string rutaImpresos() const { return dir_ / "impresos.json"; }
  // The first n "print-done" requests to this queue fail as falla says.
  static void fallarAvisos(ColaDemo& c, int n, RespuestaDemo falla) {
    auto quedan = std::make_shared<int>(n);
    c.Intervenir([=](const PeticionVista& v) -> std::optional<RespuestaDemo> {
      if (v.Consulta("action") != "print-done" || *quedan == 0) return std::nullopt;
      --*quedan;
      return falla;
    });
  }
  size_t veces(const std::string& ticket) const {
    const std::string todo = impreso();
    size_t n = 0;
    for (auto p = todo.find(ticket); p != std::string::npos; p = todo.find(ticket, p + 1)) ++n;
    return n;
  }
};

TEST_F(BucleImpresos, AvisoQueFallaSeRepiteYElTicketSaleUnaVez) {
  struct Caso {
    const char* nombre;
    RespuestaDemo falla;
    bool reentregado;  // the queue hands the job out again before a report gets through
  };
  const RespuestaDemo e500{500, "", {}, {}};
  const RespuestaDemo corte{200, "", {}, {}, true};
  const RespuestaDemo tarde{200, "{}", {}, std::chrono::milliseconds(1500)};
  int n = 0;
  for (const Caso& c :
       {Caso{"500", e500, false}, Caso{"corte", corte, false}, Caso{"sin respuesta", tarde, false},
        Caso{"500, reentregado", e500, true}, Caso{"corte, reentregado", corte, true}}) {
    SCOPED_TRACE(c.nombre);
    const std::string ticket = "ticket " + std::to_string(++n) + ";";
    const auto id = cola_->Encolar("Barra", "", ticket);
    cola_->Intervenir([&](const PeticionVista& v) -> std::optional<RespuestaDemo> {
      if (v.Consulta("action") == "print-done") return c.falla;
      return std::nullopt;
    });
    EXPECT_EQ(bucle_->Paso(), Duracion::zero());
    EXPECT_EQ(veces(ticket), 1u);
    if (c.reentregado) {
      // The repeated report fails too, and the job comes back: reported, not printed, and
      // the loop backs off rather than spin on a queue that refuses reports.
      EXPECT_EQ(bucle_->Paso(), std::chrono::seconds(2));
      const Registro r = bucle_->Estado().Trabajos.front();
      EXPECT_EQ(r.ID, id);
      EXPECT_TRUE(r.YaImpreso);
      EXPECT_EQ(veces(ticket), 1u);
    }
    const auto hechos = cola_->Hechos();
    EXPECT_EQ(std::count(hechos.begin(), hechos.end(), id), 0);

    // Once the queue answers, the next step repeats the report before it asks for a job.
    normal();
    const size_t antes = cola_->Peticiones().size();
    EXPECT_EQ(bucle_->Paso(), std::chrono::seconds(2));
    const auto ps = cola_->Peticiones();
    ASSERT_EQ(ps.size(), antes + 2);
    EXPECT_EQ(ps[antes].Consulta("action"), "print-done");
    EXPECT_EQ(ps[antes].Consulta("id"), std::to_string(id));
    EXPECT_EQ(ps[antes + 1].Consulta("action"), "print-next");
    EXPECT_EQ(veces(ticket), 1u);
    const auto despues = cola_->Hechos();
    EXPECT_EQ(std::count(despues.begin(), despues.end(), id), 1);
    EXPECT_TRUE(
        Impresos::Nuevos(rutaImpresos(), reloj_)->Pendientes(Config{cola_->Url(), "tok"}).empty());
  }
}

TEST_F(BucleImpresos, FalloDeImpresionNoSeAnota_yVuelveAImprimirse) {
  Archivo roto(dir_ / "falta/tickets.bin", 0);
  Bucle b(std::make_unique<Cliente>(Config{cola_->Url(), "tok"}, "v"), roto, reloj_,
          Impresos::Nuevos(rutaImpresos(), reloj_));
  const auto id = cola_->Encolar("Barra", "", "x");
  // Its error report is lost, so the queue hands it out again, now to a working printer.
  cola_->Intervenir([](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    if (v.Consulta("action") == "print-error") return RespuestaDemo{500, "", {}, {}};
    return std::nullopt;
  });
  (void)b.Paso();
  EXPECT_TRUE(
      Impresos::Nuevos(rutaImpresos(), reloj_)->Pendientes(Config{cola_->Url(), "tok"}).empty());
  normal();
  EXPECT_EQ(bucle_->Paso(), Duracion::zero());
  EXPECT_EQ(impreso(), "x");
  EXPECT_EQ(cola_->Hechos(), (std::vector<std::int64_t>{id}));
}

TEST_F(BucleImpresos, SinPoderEscribirElRegistroSeImprimeYSeAvisa) {
  DiscoFalso disco;
  disco.Fallar(DiscoFalso::Operacion::Crear, dir_.Ruta(), DiscoFalso::Falla::DiscoLleno);
  bucle_ = nuevo(*cola_, disco);
  const auto id = cola_->Encolar("Barra", "", "x");
  fallarAvisos(*cola_, 2, RespuestaDemo{500, "", {}, {}});
  for (int i = 0; i < 3; ++i) (void)bucle_->Paso();
  // Kept in memory: the job handed out again is not printed twice while the program runs.
  EXPECT_EQ(impreso(), "x");
  EXPECT_EQ(cola_->Hechos(), (std::vector<std::int64_t>{id}));
  EXPECT_TRUE(bucle_->Estado().Trabajos.front().YaImpreso);
}

// A power cut after each call of the record's write, while the done report cannot get out:
// the first write after a start (the whole record, replaced) and a later one (a line
// appended to the journal). After the start the job comes back: printed a second time only
// if the cut came before the record was durable, and never missing. One digit a cut: how
// many times the ticket is out in the end.
TEST_F(BucleImpresos, CorteEnCadaPasoDeLaEscrituraDelRegistro) {
  struct Caso {
    const char* nombre;
    bool previo;  // a job printed and acknowledged before, so the journal is open
    std::string veces;
  };
  // Replace: create, write, sync, close, rename, sync the folder (durable), open the journal.
  for (const Caso& caso :
       {Caso{"reemplazo", false, "2222211"}, Caso{"línea anexada", true, "21"}}) {
    for (size_t n = 1; n <= caso.veces.size() + 1; ++n) {
      SCOPED_TRACE(std::string(caso.nombre) + ": corte tras la llamada " + std::to_string(n));
      std::filesystem::remove(rutaImpresos());
      std::filesystem::remove(dir_ / "tickets.bin");
      auto c = ColaDemo::Nueva("tok");
      ASSERT_TRUE(c);
      cola_ = std::move(*c);
      cola_->Reentregar(true);
      DiscoFalso disco;
      bucle_ = nuevo(*cola_, disco);
      std::optional<std::int64_t> previo;
      if (caso.previo) {
        previo = cola_->Encolar("Barra", "", "antes;");
        ASSERT_EQ(bucle_->Paso(), Duracion::zero());
        ASSERT_EQ(cola_->Hechos(), (std::vector<std::int64_t>{*previo}));
      }
      const std::string ticket = "corte " + std::to_string(n) + ";";
      const auto id = cola_->Encolar("Barra", "", ticket);
      const int antes = disco.Llamadas();
      disco.CortarTras(static_cast<int>(n));
      // The machine is off: no report reaches the queue.
      cola_->Intervenir([](const PeticionVista& v) -> std::optional<RespuestaDemo> {
        if (v.Consulta("action") == "print-done") return RespuestaDemo{200, "", {}, {}, true};
        return std::nullopt;
      });
      (void)bucle_->Paso();
      EXPECT_EQ(veces(ticket), 1u);
      if (n > caso.veces.size()) {
        // One call more than the write has: the table above covers every call of it.
        EXPECT_FALSE(disco.Cortado());
        EXPECT_EQ(disco.Llamadas() - antes, static_cast<int>(caso.veces.size()));
        bucle_.reset();  // its record writes through this disk
        continue;
      }
      ASSERT_TRUE(disco.Cortado());

      normal();
      bucle_ = nuevo(*cola_);
      (void)bucle_->Paso();
      const size_t esperadas = static_cast<size_t>(caso.veces[n - 1] - '0');
      EXPECT_EQ(veces(ticket), esperadas);
      if (previo) {
        EXPECT_EQ(veces("antes;"), 1u);
      }
      // Durable: the report from the record goes out first, so the job does not even come back.
      EXPECT_EQ(bucle_->Estado().Trabajos.size(), esperadas == 1 ? 0u : 1u);
      const auto hechos = cola_->Hechos();
      EXPECT_NE(std::find(hechos.begin(), hechos.end(), id), hechos.end());
      EXPECT_EQ(cola_->Pendientes(), 0u);
    }
  }
}

TEST_F(BucleImpresos, CadaColaSuRegistro) {
  auto otra = ColaDemo::Nueva("otro");
  ASSERT_TRUE(otra);
  (*otra)->Reentregar(true);
  // Job 1 of the first queue prints; its report does not get through.
  const auto id = cola_->Encolar("Barra", "", "A1;");
  fallarAvisos(*cola_, 1000, RespuestaDemo{500, "", {}, {}});
  EXPECT_EQ(bucle_->Paso(), Duracion::zero());

  // A new connection code: the other queue's job 1 is another ticket, and prints.
  bucle_->Conectar(Config{(*otra)->Url(), "otro"});
  ASSERT_EQ((*otra)->Encolar("Mesa 1", "", "B1;"), id);
  EXPECT_EQ(bucle_->Paso(), Duracion::zero());
  EXPECT_EQ(impreso(), "A1;B1;");
  EXPECT_EQ((*otra)->Hechos(), (std::vector<std::int64_t>{id}));
  for (const auto& p : (*otra)->Peticiones()) EXPECT_NE(p.Consulta("token"), "tok");

  // Back to the first: its report goes first, and its job is not printed again.
  normal();
  bucle_->Conectar(Config{cola_->Url(), "tok"});
  EXPECT_EQ(bucle_->Paso(), std::chrono::seconds(2));
  EXPECT_EQ(impreso(), "A1;B1;");
  EXPECT_EQ(cola_->Hechos(), (std::vector<std::int64_t>{id}));
}

// What the log says of each job: enough to answer "did ticket 12 print?", on one line
// whatever the POS put in its names, and never the ticket's bytes.
TEST(LineaDeTrabajo, UnaLineaPorDesenlace) {
  const Pared t{};
  struct Caso {
    Registro r;
    const char* linea;
  };
  for (const Caso& c : {
           Caso{Registro{t, 12, "Barra", "Cocina", true, ""},
                "Ticket 12 (Barra): impreso en Cocina"},
           Caso{Registro{t, 13, "Barra", "Cocina", false, "Sin papel"},
                "Ticket 13 (Barra): no se ha impreso en Cocina: Sin papel"},
           Caso{Registro{t, 14, "Barra", "Cocina", true, "", true},
                "Ticket 14 (Barra): ya estaba impreso; se avisa al TPV sin imprimirlo otra vez"},
           Caso{Registro{t, 15, "Barra", "Cocina", true, "", false, "tapa abierta"},
                "Ticket 15 (Barra): enviado a Cocina, que avisa: tapa abierta"},
           Caso{Registro{t, 0, "prueba", "Archivo", true, ""},
                "Impresión sin cola (prueba): impreso en Archivo"},
           Caso{Registro{t, 16, "Bar\nra\r", "Coc\x1bina", true, ""},
                "Ticket 16 (Bar ra ): impreso en Coc ina"},
       }) {
    EXPECT_EQ(lineaDeTrabajo(c.r), c.linea);
  }
}

TEST_F(BucleCola, CadaTicketDejaSuLineaEnElRegistro) {
  auto salida = Fichero::Anexar(dir_ / "agente.log", 0600);
  ASSERT_TRUE(salida);
  DiarioGlobal().Dirigir(std::move(*salida));
  const auto id = cola_->Encolar("Terraza", "", std::string("\x1b@secreto", 9));
  EXPECT_EQ(bucle_->Paso(), Duracion::zero());
  DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
  const std::string log = prueba::leerArchivo(dir_ / "agente.log");
  EXPECT_NE(log.find("Ticket " + std::to_string(id) + " (Terraza): impreso en Archivo\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secreto"), std::string::npos) << "never the ticket's bytes";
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
                       Caso{"https://bar.brevanto.es", "https://bar.brevanto.es"}, Caso{"", ""},
                       Caso{"no es url", ""}, Caso{"/solo/ruta", ""}}) {
    Bucle b(std::make_unique<Cliente>(Config{c.url, "t"}, "v"), a, reloj);
    EXPECT_EQ(b.Origen(), c.origen) << c.url;
  }
}

}  // namespace
}  // namespace bv
