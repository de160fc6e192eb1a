/*
 * Exercises ClienteHttp over real loopback sockets: a test sends requests with Hacer, or with
 * Recibir for an answer in pieces, then checks the result and often what the demo server recorded.
 * Intervenir installs the function that chooses the server's answers, and a later call replaces
 * it. Peticiones keeps growing within a test, so checks compare with an earlier count or look at
 * the last entries. Anotador and FuentePrueba are the two ends of streaming: one takes in an
 * answer's body, the other supplies a request's.
 */
#include "http/cliente.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "apoyo/temporal.h"
#include "base/escucha.h"
#include "cola_demo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Members are built in the order declared, so the proxy variables are already unset when http_ is
// constructed.
class HttpCliente : public testing::Test {
 protected:
  void SetUp() override {
    auto c = ColaDemo::Nueva("t");
    // A fatal failure here makes GoogleTest skip the test body, so no test dereferences an empty
    // srv_.
    ASSERT_TRUE(c);
    srv_ = std::move(*c);
  }
  std::string url(const std::string& ruta) const { return srv_->Url() + ruta; }

  // A proxy configured on the machine running the tests would otherwise be able to take their
  // requests; both spellings are in use.
  prueba::VariableTemporal sinProxy1_{"HTTP_PROXY", std::nullopt};
  prueba::VariableTemporal sinProxy2_{"http_proxy", std::nullopt};
  std::unique_ptr<ColaDemo> srv_;
  ClienteHttp http_{ClienteHttp::Opciones{}};
};

TEST_F(HttpCliente, RedireccionesSegunElCodigo) {
  struct Caso {
    int codigo;
    const char* metodoFinal;
    const char* cuerpoFinal;
  };
  // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 must repeat method and
  // body unchanged.
  for (const Caso c : {Caso{301, "GET", ""}, Caso{302, "GET", ""}, Caso{303, "GET", ""},
                       Caso{307, "POST", "a=1"}, Caso{308, "POST", "a=1"}}) {
    srv_->Intervenir([&](const PeticionVista& v) -> std::optional<RespuestaDemo> {
      if (v.ruta == "/inicio") return RespuestaDemo{c.codigo, "", {{"Location", "/destino"}}, {}};
      return RespuestaDemo{200, "llegó", {}, {}};
    });
    const size_t antes = srv_->Peticiones().size();
    auto r = http_.Hacer(
        {"POST", url("/inicio"), {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=1"});
    ASSERT_TRUE(r) << r.error().Mensaje();
    EXPECT_EQ(r->estado, 200);
    EXPECT_EQ(r->cuerpo, "llegó");
    const auto ps = srv_->Peticiones();
    // Two more requests per round: /inicio, then /destino. A client that stopped at the redirect
    // would leave only one.
    ASSERT_EQ(ps.size(), antes + 2);
    EXPECT_EQ(ps.back().ruta, "/destino");
    EXPECT_EQ(ps.back().metodo, c.metodoFinal) << c.codigo;
    EXPECT_EQ(ps.back().cuerpo, c.cuerpoFinal) << c.codigo;
    // Content-Type must vanish exactly when the body does: a GET has nothing left to describe.
    EXPECT_EQ(ps.back().Cabecera("Content-Type").empty(), std::string(c.metodoFinal) == "GET");
  }
}

TEST_F(HttpCliente, DiezRedireccionesSiOnceNo) {
  srv_->Intervenir([](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    // The path is the number of redirects still to come: "/10" gives 10, which leads to "/9" and
    // so on down to "/0", ten hops in all. std::stoi throws on other paths, so "/x" is requested
    // only after this function has been replaced.
    const int n = std::stoi(v.ruta.substr(1));
    if (n == 0) return RespuestaDemo{200, "fin", {}, {}};
    return RespuestaDemo{302, "", {{"Location", "/" + std::to_string(n - 1)}}, {}};
  });
  auto r = http_.Hacer({"GET", url("/10"), {}, ""});
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(r->cuerpo, "fin");
  // One hop more than the limit is an error, not the last 302 handed back as an answer.
  auto mal = http_.Hacer({"GET", url("/11"), {}, ""});
  ASSERT_FALSE(mal);
  // A 3xx without a place to go is simply the answer.
  srv_->Intervenir([](const PeticionVista&) { return RespuestaDemo{302, "", {}, {}}; });
  auto sin = http_.Hacer({"GET", url("/x"), {}, ""});
  ASSERT_TRUE(sin);
  EXPECT_EQ(sin->estado, 302);
}

TEST_F(HttpCliente, NombresPuntoLocalhostVanA127ConSuHost) {
  // Mixed case and several labels must be recognised too, while the Host header keeps the spelling
  // of the URL.
  for (const std::string host : {"tpv.localhost", "TPV.LocalHost", "a.b.localhost"}) {
    const std::string hostPuerto = host + ":" + std::to_string(srv_->Puerto());
    const size_t antes = srv_->Peticiones().size();
    auto r = http_.Hacer({"GET", "http://" + hostPuerto + "/hola", {}, ""});
    ASSERT_TRUE(r) << host << ": " << r.error().Mensaje();
    ASSERT_EQ(srv_->Peticiones().size(), antes + 1) << host;
    EXPECT_EQ(srv_->Peticiones().back().Cabecera("Host"), hostPuerto);
  }
  // Only 127.0.0.1: libcurl's own answer for "*.localhost" also holds [::1], which it tries
  // when 127.0.0.1 refuses. A server there (any local program) must never get the request.
  namespace asio = boost::asio;
  asio::io_context ctx;
  asio::ip::tcp::acceptor impostor(ctx);
  boost::system::error_code ec;
  impostor.open(asio::ip::tcp::v6(), ec);
  // Without v6_only the listener could also take IPv4 connections on this port, and reaching it
  // would no longer prove that [::1] was used.
  if (!ec) impostor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) impostor.bind(asio::ip::tcp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
  if (!ec) impostor.listen(8, ec);
  // Skipping returns from the test here, before the thread exists, so there is nothing to join.
  if (ec) GTEST_SKIP() << "sin loopback IPv6: " << ec.message();
  const auto v6 = impostor.local_endpoint();
  std::atomic<bool> fin{false};
  std::thread hilo([&] {
    while (!fin) {
      asio::ip::tcp::socket s(ctx);
      boost::system::error_code e;
      impostor.accept(s, e);
      if (e || fin) return;
      asio::write(s,
                  asio::buffer(std::string(
                      "HTTP/1.1 418 Impostor\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
                  e);
    }
  });
  auto r = http_.Hacer({"GET", "http://tpv.localhost:" + std::to_string(v6.port()) + "/", {}, ""});
  // Only the impostor's 418 counts as a failure; a refused connection is a fine outcome. ok() goes
  // first because a failed result has no estado to read.
  EXPECT_FALSE(r.ok() && r->estado == 418) << "the request went to [::1]";
  // The flag must be set before the connection below, which wakes the blocked accept. In the other
  // order the thread could answer that connection and wait in accept again, and join would never
  // return.
  fin = true;
  asio::ip::tcp::socket despertador(ctx);
  despertador.connect(v6, ec);
  hilo.join();
}

// ".invalid" names never resolve, so an answer can only have come through the proxy. The variable
// is set after http_ was built, so the client has to heed the environment as it is at the time of
// the request.
TEST_F(HttpCliente, ProxyDelEntornoSaltoLoopback) {
  auto proxy = ColaDemo::Nueva("t");
  ASSERT_TRUE(proxy);
  prueba::VariableTemporal p("HTTP_PROXY", (*proxy)->Url());
  prueba::VariableTemporal n("NO_PROXY", std::nullopt);
  auto r = http_.Hacer({"GET", "http://tpv.ejemplo.invalid/Tpv?a=1", {}, ""});
  ASSERT_TRUE(r) << r.error().Mensaje();
  ASSERT_EQ((*proxy)->Peticiones().size(), 1u);
  // A proxy is sent the absolute URL as the request target, not just the path.
  EXPECT_EQ((*proxy)->Peticiones()[0].objetivo, "http://tpv.ejemplo.invalid/Tpv?a=1");
  // Loopback goes straight to the server.
  ASSERT_TRUE(http_.Hacer({"GET", url("/directo"), {}, ""}));
  EXPECT_EQ((*proxy)->Peticiones().size(), 1u);
  EXPECT_EQ(srv_->Peticiones().back().ruta, "/directo");
}

TEST_F(HttpCliente, SinRespuestaFallaAlAgotarElTiempo_yNoCitaLaUrl) {
  auto mudo = Escucha::Reclamar("0");  // accepts connections, never answers
  ASSERT_TRUE(mudo);
  ClienteHttp rapido(ClienteHttp::Opciones{300ms, 300ms, 10, 1 << 20});
  const auto inicio = std::chrono::steady_clock::now();
  const std::string u =
      "http://127.0.0.1:" + std::to_string((*mudo)->Puerto()) + "/Tpv?token=SECRETO";
  auto r = rapido.Hacer({"GET", u, {}, ""});
  const auto tardo = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r);
  // The lower bound shows that the client really waited instead of failing at once, with 10 ms of
  // slack for timer rounding; the upper one is loose for slow machines.
  EXPECT_GE(tardo, 290ms);
  EXPECT_LT(tardo, 5s);
  // Error messages may end up in logs, so neither the query nor the path may appear in them.
  EXPECT_EQ(r.error().Mensaje().find("SECRETO"), std::string::npos) << r.error().Mensaje();
  EXPECT_EQ(r.error().Mensaje().find("/Tpv"), std::string::npos) << r.error().Mensaje();
}

TEST_F(HttpCliente, SinConexionYUrlNoValida) {
  // Claiming a port and closing it gives a number where, as a rule, nobody is listening. It is
  // read before the close.
  auto libre = Escucha::Reclamar("0");
  const auto puerto = (*libre)->Puerto();
  (*libre)->Cerrar();
  auto r = http_.Hacer(
      {"GET", "http://127.0.0.1:" + std::to_string(puerto) + "/Tpv?token=SECRETO", {}, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje().find("SECRETO"), std::string::npos);
  // In order: empty, no scheme, a scheme other than HTTP, and no host.
  for (const char* malo : {"", "nada", "ftp://x/y", "http://"}) {
    EXPECT_FALSE(http_.Hacer({"GET", malo, {}, ""})) << malo;
  }
}

// Records what a streaming receptor is given, and stops where the test says.
struct Anotador final : ClienteHttp::Receptor {
  bool Cabeza(long e, long long l) override {
    estados.push_back(e);
    largo = l;
    return seguirTrasCabeza;
  }
  bool Trozo(std::string_view d) override {
    // The piece is stored before the check, so the one that crosses cortarEn is kept whole: with
    // cortarEn at 1000, a first piece of 4000 bytes leaves 4000 in cuerpo and stops there.
    cuerpo.append(d);
    return cuerpo.size() < cortarEn;
  }
  std::vector<long> estados;
  // No real length is negative, so -2 shows that Cabeza was never called.
  long long largo = -2;
  std::string cuerpo;
  bool seguirTrasCabeza = true;
  size_t cortarEn = SIZE_MAX;
};

TEST_F(HttpCliente, RecibirPorTrozos) {
  const std::string grande(300000, 'g');
  srv_->Intervenir([&](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    if (v.ruta == "/salto")
      return RespuestaDemo{302, "cuerpo del salto", {{"Location", "/grande"}}, {}};
    if (v.ruta == "/grande") return RespuestaDemo{200, grande, {}, {}};
    return RespuestaDemo{404, "no", {}, {}};
  });
  // The redirect's own body never reaches the receptor; the final one arrives whole.
  Anotador todo;
  auto r = http_.Recibir({"GET", url("/salto"), {}, ""}, todo);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(*r, 200);
  EXPECT_EQ(todo.estados, std::vector<long>{200});
  EXPECT_EQ(todo.largo, 300000);
  EXPECT_EQ(todo.cuerpo, grande);
  // A receptor may stop after the status or part of the way through: still an answer.
  Anotador sinCuerpo;
  sinCuerpo.seguirTrasCabeza = false;
  r = http_.Recibir({"GET", url("/otra"), {}, ""}, sinCuerpo);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 404);
  EXPECT_EQ(sinCuerpo.cuerpo, "");
  Anotador parte;
  parte.cortarEn = 1000;
  r = http_.Recibir({"GET", url("/grande"), {}, ""}, parte);
  ASSERT_TRUE(r);
  // Holds only if the body comes in more than one piece, hence the 300000 bytes.
  EXPECT_LT(parte.cuerpo.size(), grande.size());
}

TEST_F(HttpCliente, SinDatosDuranteElLimiteFalla) {
  auto mudo = Escucha::Reclamar("0");  // accepts connections, never answers
  ASSERT_TRUE(mudo);
  // With 0ms as the first limit, the 1s at the end is what has to stop a server that accepts and
  // stays silent.
  ClienteHttp sinTotal(ClienteHttp::Opciones{0ms, 1s, 10, 1 << 20, 1s});
  Anotador a;
  const auto inicio = std::chrono::steady_clock::now();
  auto r = sinTotal.Recibir(
      {"GET", "http://127.0.0.1:" + std::to_string((*mudo)->Puerto()) + "/", {}, ""}, a);
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
  // No head ever arrived, so the receptor must not have been told of a status.
  EXPECT_TRUE(a.estados.empty());
}

TEST_F(HttpCliente, CuerpoDemasiadoGrande) {
  srv_->Intervenir([](const PeticionVista&) {
    return RespuestaDemo{200, std::string(2048, 'x'), {}, {}};
  });
  // The last value caps the body at 1024 bytes, half of what the server sends.
  ClienteHttp pequeno(ClienteHttp::Opciones{5s, 5s, 10, 1024});
  auto r = pequeno.Hacer({"GET", url("/grande"), {}, ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "respuesta demasiado grande");
}

// A body of known bytes handed out in small, uneven pieces; counts its rewinds.
class FuentePrueba : public FuenteCuerpo {
 public:
  explicit FuentePrueba(std::string datos) : datos_(std::move(datos)) {}
  Resultado<size_t> Leer(char* destino, size_t n) override {
    // Checked before reading, so bytes up to or a little past fallarEn_ have already been handed
    // out when the error comes.
    if (fallarEn_ && pos_ >= *fallarEn_) return Error("leer copia.tar.gz: error de E/S");
    // Pieces run from 1000 to 1776 bytes unless n or the remaining data is smaller: 1000 at
    // position 0, then 1223 (1000 % 777 is 223), then 1669. At the end of the data this gives 0,
    // which marks the end of the body.
    n = std::min({n, datos_.size() - pos_, size_t{1000} + pos_ % 777});
    datos_.copy(destino, n, pos_);
    pos_ += n;
    return n;
  }
  Hecho Rebobinar() override {
    ++rebobinados_;
    pos_ = 0;
    return {};
  }
  std::string datos_;
  size_t pos_ = 0;
  int rebobinados_ = 0;
  std::optional<size_t> fallarEn_;
};

std::string bytesDePrueba(size_t n) {
  std::string s(n, '\0');
  // The product alone repeats every 256 bytes; the shifted index changes every 512, so a block
  // lost, repeated or out of place shows up in the comparison.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return s;
}

TEST_F(HttpCliente, CuerpoDesdeUnaFuenteVaTroceadoYSinExpect) {
  FuentePrueba fuente(bytesDePrueba(300000));
  auto r =
      http_.Hacer({"POST", url("/subir"), {{"Content-Type", "application/gzip"}}, "", &fuente});
  ASSERT_TRUE(r) << r.error().Mensaje();
  const auto v = srv_->Peticiones().back();
  EXPECT_EQ(v.cuerpo, fuente.datos_);
  EXPECT_EQ(v.Cabecera("Transfer-Encoding"), "chunked");
  EXPECT_EQ(v.Cabecera("Content-Length"), "");
  // libcurl may add "Expect: 100-continue" to an upload by itself, which can make it wait before
  // sending the body.
  EXPECT_EQ(v.Cabecera("Expect"), "");
  EXPECT_EQ(v.Cabecera("Content-Type"), "application/gzip");
}

TEST_F(HttpCliente, RedireccionConFuente307RepiteElCuerpo303LoDeja) {
  for (const int codigo : {307, 308, 303}) {
    srv_->Intervenir([&](const PeticionVista& v) -> std::optional<RespuestaDemo> {
      if (v.ruta == "/inicio") return RespuestaDemo{codigo, "", {{"Location", "/destino"}}, {}};
      return RespuestaDemo{200, "ok", {}, {}};
    });
    FuentePrueba fuente(bytesDePrueba(50000));
    auto r =
        http_.Hacer({"POST", url("/inicio"), {{"Content-Type", "application/gzip"}}, "", &fuente});
    ASSERT_TRUE(r) << r.error().Mensaje();
    const auto ps = srv_->Peticiones();
    const bool repite = codigo != 303;
    EXPECT_EQ(ps.back().metodo, repite ? "POST" : "GET") << codigo;
    EXPECT_EQ(ps.back().cuerpo, repite ? fuente.datos_ : "") << codigo;
    // The entry before the last is the request to /inicio, which carries the whole body whatever
    // the code.
    EXPECT_EQ(ps[ps.size() - 2].cuerpo, fuente.datos_) << codigo;
    // Repeating the body needs exactly one rewind, as the first request used the source up; after
    // a 303 it must not be touched again.
    EXPECT_EQ(fuente.rebobinados_, repite ? 1 : 0) << codigo;
  }
}

TEST_F(HttpCliente, UnaFuenteQueFallaDaSuPropioError) {
  FuentePrueba fuente(bytesDePrueba(100000));
  // Fails part way, when some of the body has already been read; the source's message must win
  // over any transport error that follows from the abort.
  fuente.fallarEn_ = 40000;
  auto r = http_.Hacer({"POST", url("/subir"), {}, "", &fuente});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "leer copia.tar.gz: error de E/S");
}

}  // namespace
}  // namespace bv
