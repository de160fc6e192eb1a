#include "mdns/respondedor.h"

#include <gtest/gtest.h>

namespace bv::mdns {
namespace {

namespace ip = boost::asio::ip;
using std::chrono::milliseconds;

const ip::address_v4 kPropia = ip::make_address_v4("10.213.1.1");
const ip::udp::endpoint kTablet(ip::make_address_v4("10.213.1.2"), kPuerto);

Interfaz interfaz() {
  Interfaz i;
  i.indice = 3;
  i.v4 = kPropia;
  i.prefijo = 24;
  i.v6 = {ip::make_address_v6("fd00:213::1")};
  return i;
}

// A responder (on one interface unless told others) with web port 8080 and a fixed "random" value.
struct Caso {
  Caso() = default;
  explicit Caso(std::vector<Interfaz> interfaces)
      : r{Identidad{"tpv", "Brevanto TPV", 8080}, std::move(interfaces), [] { return 100u; }} {}
  Instante t0 = Instante{} + std::chrono::hours(1);
  Respondedor r{Identidad{"tpv", "Brevanto TPV", 8080}, {interfaz()}, [] { return 100u; }};

  // Runs the deadlines up to t, gathering what was sent.
  std::vector<Envio> hasta(Instante t) {
    std::vector<Envio> todo;
    while (auto p = r.Proximo()) {
      if (*p > t) break;
      auto e = r.Vencer(*p);
      todo.insert(todo.end(), e.begin(), e.end());
    }
    return todo;
  }
  // Probed and announced: the name is held.
  void firme() {
    r.Empezar(t0);
    hasta(t0 + std::chrono::seconds(5));
    ASSERT_EQ(r.NombreFirme(), "tpv.local");
  }
};

Mensaje leer(const Envio& e) {
  auto m = leerMensaje(e.datos);
  EXPECT_TRUE(m) << m.error().Mensaje();
  return m ? *m : Mensaje{};
}

std::vector<std::uint8_t> pregunta(const char* n, std::uint16_t tipo, std::uint16_t id = 0,
                                   bool unicast = false) {
  Mensaje m;
  m.id = id;
  m.preguntas.push_back({nombre(n), tipo, kClaseIN, unicast});
  return escribirMensaje(m);
}

std::vector<std::uint8_t> respuestaA(const char* n, ip::address_v4 a, std::uint32_t ttl = 120) {
  Mensaje m;
  m.banderas = kBanderaRespuesta | kBanderaAutoridad;
  const auto b = a.to_bytes();
  m.respuestas.push_back({nombre(n), kA, kClaseIN, true, ttl, {b.begin(), b.end()}});
  return escribirMensaje(m);
}

TEST(RespondedorMdns, SondeaTresVecesAnunciaDosYDespuesNoDespierta) {
  Caso c;
  c.r.Empezar(c.t0);
  EXPECT_EQ(c.r.NombreFirme(), "");
  ASSERT_EQ(c.r.Proximo(), c.t0 + milliseconds(100));  // the random start, below 250 ms
  std::vector<std::pair<Instante, Mensaje>> vistos;
  while (auto p = c.r.Proximo()) {
    for (const auto& e : c.r.Vencer(*p)) {
      EXPECT_FALSE(e.destino);
      if (!e.v6) vistos.emplace_back(*p, leer(e));
    }
  }
  ASSERT_EQ(vistos.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    const Mensaje& s = vistos[i].second;
    EXPECT_EQ(vistos[i].first, c.t0 + milliseconds(100 + 250 * i));
    EXPECT_FALSE(s.esRespuesta());
    ASSERT_EQ(s.preguntas.size(), 2u);
    EXPECT_EQ(texto(s.preguntas[0].nombre), "tpv.local");
    EXPECT_TRUE(s.preguntas[0].unicast);
    EXPECT_EQ(s.preguntas[0].tipo, kANY);
    EXPECT_EQ(texto(s.preguntas[1].nombre), "Brevanto TPV._http._tcp.local");
    EXPECT_FALSE(s.autoridad.empty());
  }
  EXPECT_EQ(vistos[4].first - vistos[3].first, std::chrono::seconds(1));
  for (int i = 3; i < 5; ++i) {
    const Mensaje& a = vistos[i].second;
    EXPECT_TRUE(a.esRespuesta());
    bool conA = false;
    bool conSrv = false;
    for (const auto& x : a.respuestas) {
      conA = conA ||
             (x.tipo == kA && x.datos == std::vector<std::uint8_t>{10, 213, 1, 1} && x.vaciarCache);
      conSrv = conSrv || (x.tipo == kSRV && x.datos[4] == 0x1f && x.datos[5] == 0x90);
    }
    EXPECT_TRUE(conA);
    EXPECT_TRUE(conSrv);
  }
  EXPECT_EQ(c.r.NombreFirme(), "tpv.local");
  EXPECT_FALSE(c.r.Proximo());
}

TEST(RespondedorMdns, OtroQueRespondePorElNombreLeHaceTomarElSiguiente) {
  Caso c;
  c.r.Empezar(c.t0);
  c.hasta(c.t0 + milliseconds(100));  // the first probe
  // Our own data coming back (another copy of the records) is no conflict.
  c.r.Recibir(respuestaA("tpv.local", kPropia), kTablet, c.t0 + milliseconds(120));
  EXPECT_EQ(c.r.NombreActual(), "tpv.local");
  // A goodbye for the name is no claim on it either.
  c.r.Recibir(respuestaA("tpv.local", ip::make_address_v4("10.213.1.2"), 0), kTablet,
              c.t0 + milliseconds(125));
  EXPECT_EQ(c.r.NombreActual(), "tpv.local");
  c.r.Recibir(respuestaA("TPV.local", ip::make_address_v4("10.213.1.2")), kTablet,
              c.t0 + milliseconds(130));
  EXPECT_EQ(c.r.NombreActual(), "tpv-2.local");
  const auto e = c.hasta(c.t0 + std::chrono::seconds(5));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(texto(leer(e.front()).preguntas.at(0).nombre), "tpv-2.local");
  EXPECT_EQ(texto(leer(e.front()).preguntas.at(1).nombre), "Brevanto TPV (2)._http._tcp.local");
  EXPECT_EQ(c.r.NombreFirme(), "tpv-2.local");

  // Held, then claimed by another: probed again under the same name, not given up at once.
  c.r.Recibir(respuestaA("tpv-2.local", ip::make_address_v4("10.213.1.9")), kTablet,
              c.t0 + std::chrono::seconds(6));
  EXPECT_EQ(c.r.NombreFirme(), "");
  EXPECT_EQ(c.r.NombreActual(), "tpv-2.local");
  c.hasta(c.t0 + std::chrono::seconds(20));
  EXPECT_EQ(c.r.NombreFirme(), "tpv-2.local");
}

TEST(RespondedorMdns, SondeosSimultaneosLosGanaElMayor) {
  for (const auto& [suya, perdemos] :
       {std::pair{"10.213.1.200", true}, std::pair{"10.213.1.0", false}}) {
    Caso c;
    c.r.Empezar(c.t0);
    c.hasta(c.t0 + milliseconds(100));
    Mensaje s;
    s.preguntas.push_back({nombre("tpv.local"), kANY, kClaseIN, true});
    const auto b = ip::make_address_v4(suya).to_bytes();
    s.autoridad.push_back({nombre("tpv.local"), kA, kClaseIN, false, 120, {b.begin(), b.end()}});
    EXPECT_TRUE(c.r.Recibir(escribirMensaje(s), kTablet, c.t0 + milliseconds(150)).empty());
    // The loser waits a second and probes again under the same name.
    EXPECT_EQ(*c.r.Proximo(), perdemos ? c.t0 + milliseconds(1150) : c.t0 + milliseconds(350))
        << suya;
    EXPECT_EQ(c.r.NombreActual(), "tpv.local");
  }
}

// Ethernet and Wi-Fi on one router: every probe we send on one interface is heard on the
// other, with the other interface's address in it. Our own probes never count as a rival, in
// either order of the interfaces, while a real rival heard on either still does.
TEST(RespondedorMdns, DosInterfacesEnLaMismaRedNoCompitenEntreSi) {
  Interfaz cable = interfaz();
  Interfaz wifi = interfaz();
  wifi.indice = 4;
  wifi.v4 = ip::make_address_v4("10.213.1.9");
  wifi.v6 = {ip::make_address_v6("fd00:213::9")};
  const auto origen = [](const Interfaz& i) { return ip::udp::endpoint(i.v4, kPuerto); };
  for (const bool cablePrimero : {true, false}) {
    SCOPED_TRACE(cablePrimero);
    Caso c(cablePrimero ? std::vector{cable, wifi} : std::vector{wifi, cable});
    c.r.Empezar(c.t0);
    Instante t = c.t0;
    for (int n = 0; n < 20 && c.r.NombreFirme().empty(); ++n) {
      const auto p = c.r.Proximo();
      ASSERT_TRUE(p);
      t = *p;
      for (const auto& e : c.r.Vencer(t)) {
        if (e.v6 || e.destino) continue;
        const Mensaje m = leer(e);
        if (m.autoridad.empty()) continue;
        // Sent on one interface, heard on the other a moment later.
        const Interfaz& desde = e.interfaz == cable.indice ? cable : wifi;
        EXPECT_TRUE(c.r.Recibir(e.datos, origen(desde), t + milliseconds(1)).empty());
      }
    }
    EXPECT_EQ(c.r.NombreFirme(), "tpv.local");
    EXPECT_EQ(t, c.t0 + milliseconds(100 + 3 * 250)) << "no probe was repeated";
  }
  // A rival with a greater address, heard on the second interface, still wins.
  Caso c({cable, wifi});
  c.r.Empezar(c.t0);
  c.hasta(c.t0 + milliseconds(100));
  Mensaje rival;
  rival.preguntas.push_back({nombre("tpv.local"), kANY, kClaseIN, true});
  const auto b = ip::make_address_v4("10.213.1.200").to_bytes();
  rival.autoridad.push_back({nombre("tpv.local"), kA, kClaseIN, false, 120, {b.begin(), b.end()}});
  c.r.Recibir(escribirMensaje(rival),
              ip::udp::endpoint(ip::make_address_v4("10.213.1.200"), kPuerto),
              c.t0 + milliseconds(150));
  EXPECT_EQ(*c.r.Proximo(), c.t0 + milliseconds(1150));
}

TEST(RespondedorMdns, ContestaSoloPorSusNombresYSoloEnSuRed) {
  Caso c;
  c.firme();
  const Instante t = c.t0 + std::chrono::seconds(10);
  const ip::udp::endpoint dig(ip::make_address_v4("10.213.1.2"), 40000);
  // A one-shot resolver (dig): answered to its own port, with its ID and question, short TTLs.
  auto e = c.r.Recibir(pregunta("TPV.local", kA, 0xBEEF), dig, t);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].destino, dig);
  Mensaje m = leer(e[0]);
  EXPECT_EQ(m.id, 0xBEEF);
  ASSERT_EQ(m.preguntas.size(), 1u);
  ASSERT_EQ(m.respuestas.size(), 1u);
  EXPECT_EQ(m.respuestas[0].datos, (std::vector<std::uint8_t>{10, 213, 1, 1}));
  EXPECT_EQ(m.respuestas[0].ttl, kTtlUnicastLegado);
  EXPECT_FALSE(m.respuestas[0].vaciarCache);

  const struct {
    const char* caso;
    std::vector<std::uint8_t> datos;
    ip::udp::endpoint origen;
  } nada[] = {
      {"otro nombre", pregunta("otro.local", kA), dig},
      {"otro tipo", pregunta("tpv.local", kTXT), dig},
      {"desde fuera de la red", pregunta("tpv.local", kA),
       ip::udp::endpoint(ip::make_address_v4("10.213.2.2"), 40000)},
      {"desde internet", pregunta("tpv.local", kA),
       ip::udp::endpoint(ip::make_address_v4("8.8.8.8"), kPuerto)},
      {"IPv6 de otra red", pregunta("tpv.local", kA),
       ip::udp::endpoint(ip::make_address_v6("fd00:999::2"), kPuerto)},
      {"basura", {1, 2, 3}, dig},
  };
  for (const auto& n : nada) EXPECT_TRUE(c.r.Recibir(n.datos, n.origen, t).empty()) << n.caso;

  // A query of many questions, ours among others', gets no bigger answer for it: only our
  // questions are echoed, each once at most per record.
  Mensaje muchas;
  for (int k = 0; k < 200; ++k) {
    muchas.preguntas.push_back(
        {nombre(k % 2 ? "tpv.local" : "otro-nombre-bastante-largo.local"), kA, kClaseIN, false});
  }
  const auto grande = escribirMensaje(muchas);
  e = c.r.Recibir(grande, ip::udp::endpoint(kTablet.address(), 40001), t);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_LT(e[0].datos.size(), 300u);
  EXPECT_GT(grande.size(), 5000u);

  // Over IPv6 from the link: AAAA, answered to the IPv6 group.
  ip::address_v6 local = ip::make_address_v6("fe80::2");
  local.scope_id(3);
  e = c.r.Recibir(pregunta("tpv.local", kAAAA), ip::udp::endpoint(local, kPuerto), t);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].v6);
  EXPECT_FALSE(e[0].destino);
  EXPECT_EQ(leer(e[0]).respuestas.at(0).tipo, kAAAA);
}

TEST(RespondedorMdns, MulticastAcotadoYRespuestasConocidasCalladas) {
  Caso c;
  c.firme();
  Instante t = c.t0 + std::chrono::seconds(10);
  auto e = c.r.Recibir(pregunta("tpv.local", kA), kTablet, t);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_FALSE(e[0].destino);
  // At most once a quarter second per record on a link, however often it is asked.
  EXPECT_TRUE(c.r.Recibir(pregunta("tpv.local", kA), kTablet, t + milliseconds(100)).empty());
  EXPECT_EQ(c.r.Recibir(pregunta("tpv.local", kA), kTablet, t + milliseconds(300)).size(), 1u);

  // The asker already holds it for more than half its lifetime: nothing to say.
  Mensaje q;
  q.preguntas.push_back({nombre("tpv.local"), kA, kClaseIN, false});
  q.respuestas.push_back({nombre("tpv.local"), kA, kClaseIN, false, 100, {10, 213, 1, 1}});
  EXPECT_TRUE(c.r.Recibir(escribirMensaje(q), kTablet, t + std::chrono::seconds(2)).empty());

  // The service browse: shared, so answered after 20-120 ms, with what a client needs next.
  t += std::chrono::seconds(3);
  EXPECT_TRUE(c.r.Recibir(pregunta("_http._tcp.local", kPTR), kTablet, t).empty());
  ASSERT_EQ(c.r.Proximo(), t + milliseconds(20 + 100 % 101));
  e = c.r.Vencer(*c.r.Proximo());
  ASSERT_EQ(e.size(), 1u);
  const Mensaje m = leer(e[0]);
  EXPECT_EQ(m.respuestas.at(0).datos, codificar(nombre("Brevanto TPV._http._tcp.local")));
  std::vector<std::uint16_t> tipos;
  for (const auto& x : m.adicionales) tipos.push_back(x.tipo);
  EXPECT_EQ(tipos, (std::vector<std::uint16_t>{kA, kAAAA, kSRV, kTXT}));
  EXPECT_FALSE(c.r.Proximo());
}

TEST(RespondedorMdns, LasRespuestasUnicastTienenPresupuesto) {
  Caso c;
  c.firme();
  const Instante t = c.t0 + std::chrono::seconds(10);
  int contestadas = 0;
  for (int i = 0; i < 100; ++i) {
    const ip::udp::endpoint o(ip::make_address_v4("10.213.1.2"),
                              static_cast<unsigned short>(40000 + i));
    contestadas += static_cast<int>(
        c.r.Recibir(pregunta("tpv.local", kA, static_cast<std::uint16_t>(i)), o, t).size());
  }
  EXPECT_EQ(contestadas, kUnicastPorSegundo);
  // Half a second later, half the budget is back.
  int despues = 0;
  for (int i = 0; i < 100; ++i) {
    despues += static_cast<int>(c.r.Recibir(pregunta("tpv.local", kA, 1),
                                            ip::udp::endpoint(kTablet.address(), 40000),
                                            t + milliseconds(500))
                                    .size());
  }
  EXPECT_EQ(despues, kUnicastPorSegundo / 2);
}

TEST(RespondedorMdns, OtraDireccionSeAnunciaDeNuevoConElMismoNombre) {
  Caso c;
  c.firme();
  Interfaz nueva = interfaz();
  nueva.v4 = ip::make_address_v4("10.213.1.77");
  const Instante t = c.t0 + std::chrono::seconds(30);
  EXPECT_TRUE(c.r.CambiarInterfaces({interfaz()}, t).empty()) << "nothing changed";
  const auto adios = c.r.CambiarInterfaces({nueva}, t);
  ASSERT_FALSE(adios.empty());
  EXPECT_EQ(leer(adios[0]).respuestas.at(0).ttl, 0u);
  EXPECT_EQ(leer(adios[0]).respuestas.at(0).datos, (std::vector<std::uint8_t>{10, 213, 1, 1}));
  std::vector<std::uint8_t> anunciada;
  while (auto p = c.r.Proximo()) {
    for (const auto& e : c.r.Vencer(*p)) {
      const Mensaje m = leer(e);
      if (m.esRespuesta() && !e.v6) anunciada = m.respuestas.at(0).datos;
    }
  }
  EXPECT_EQ(anunciada, (std::vector<std::uint8_t>{10, 213, 1, 77}));
  EXPECT_EQ(c.r.NombreFirme(), "tpv.local");

  // Off every network: no deadline left (nothing to wake for), and no name to give.
  c.r.CambiarInterfaces({}, t + std::chrono::seconds(10));
  EXPECT_TRUE(c.r.Vencer(t + std::chrono::seconds(11)).empty());
  EXPECT_FALSE(c.r.Proximo());
  EXPECT_EQ(c.r.NombreFirme(), "");
}

TEST(RespondedorMdns, SeDespideSoloSiTeniaElNombre) {
  Caso sondeando;
  sondeando.r.Empezar(sondeando.t0);
  EXPECT_TRUE(sondeando.r.Despedir().empty());

  Caso c;
  c.firme();
  const auto e = c.r.Despedir();
  ASSERT_EQ(e.size(), 2u);  // IPv4 and IPv6 groups
  for (const auto& x : e) {
    const Mensaje m = leer(x);
    ASSERT_FALSE(m.respuestas.empty());
    for (const auto& r : m.respuestas) EXPECT_EQ(r.ttl, 0u);
  }
  EXPECT_EQ(c.r.NombreFirme(), "");
  EXPECT_TRUE(c.r.Recibir(pregunta("tpv.local", kA, 1), ip::udp::endpoint(kTablet.address(), 40000),
                          c.t0 + std::chrono::hours(1))
                  .empty());
  EXPECT_FALSE(c.r.Proximo());
}

}  // namespace
}  // namespace bv::mdns
