// The local-mode program on a shop's network of its own making: two network namespaces, a
// "POS" and a "tablet", joined by a veth pair with private addresses at both ends (IPv4 and
// IPv6 ULA), so that every datagram and connection stays between them and the machine's own
// interfaces are never touched. The program runs in the POS namespace with the demo package;
// from the tablet a multicast query and a standard resolver (dig) find "tpv.local", the
// first-run page opens through the name and shows the tablets' notice whatever forwarding
// headers it is sent, and a neighbour written from the RFC hears the announcements and the
// goodbyes, or already holds the name and makes the POS take the next one. Root only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "apoyo/paquete_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
// How old the responder's interface listing must be before a query has it read again.
constexpr auto kReleer = 5s;  // mdns::kReleer

// Output and status of a shell command the test builds itself.
std::pair<int, std::string> ejecutar(const std::string& orden) {
  std::string salida;
  FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
  if (f == nullptr) return {-1, ""};
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) salida.append(buf, n);
  const int rc = ::pclose(f);
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, salida};
}

class RedDeTienda : public testing::Test {
 protected:
  static constexpr const char* kPos = "10.213.1.1";
  static constexpr const char* kTablet = "10.213.1.2";
  static constexpr const char* kPos6 = "fd00:213::1";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "hacen falta permisos de root para crear la red";
    if (prueba::zipDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    if (ejecutar("command -v dig").first != 0) GTEST_SKIP() << "sin dig (dnsutils)";
    const std::string id = std::to_string(::getpid());
    pos_ = "bvpos" + id;
    tab_ = "bvtab" + id;
    vpos_ = "bvp" + id;
    vtab_ = "bvt" + id;
    itab_ = vtab_;
    creada_ = true;
    std::vector<std::string> pasos = {
        "ip netns add " + pos_,
        "ip netns add " + tab_,
        // Addresses usable at once: no duplicate detection in a link of two.
        "ip netns exec " + pos_ +
            " sysctl -qw net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0",
        "ip netns exec " + tab_ +
            " sysctl -qw net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0",
        "ip -n " + pos_ + " link add " + vpos_ + " type veth peer name " + vtab_ + " netns " + tab_,
        "ip -n " + pos_ + " link set lo up",
        "ip -n " + tab_ + " link set lo up",
    };
    const auto enlace = enlaces();
    pasos.insert(pasos.end(), enlace.begin(), enlace.end());
    for (const auto& p : pasos) {
      const auto [rc, salida] = ejecutar(p);
      ASSERT_EQ(rc, 0) << p << ": " << salida;
    }
    // Link-local addresses come with the link; wait for the tablet's so IPv6 works at once.
    ASSERT_TRUE(prueba::esperarA(
        [&] {
          return ejecutar("ip -n " + tab_ + " -6 addr show dev " + itab_ + " scope link")
                     .second.find("fe80") != std::string::npos;
        },
        5s));
    fs::create_directories(raiz());
    fs::copy_file(prueba::zipDemo(),
                  raiz() + "/" + fs::path(prueba::zipDemo()).filename().string());
    estado_ = prueba::puertoLibre();
  }

  // The shop's link once the pair exists: one cable, the POS's end and the tablet's.
  virtual std::vector<std::string> enlaces() {
    return {
        "ip -n " + pos_ + " addr add " + kPos + "/24 dev " + vpos_,
        "ip -n " + tab_ + " addr add " + kTablet + "/24 dev " + vtab_,
        "ip -n " + pos_ + " addr add " + kPos6 + "/64 dev " + vpos_ + " nodad",
        "ip -n " + tab_ + " addr add fd00:213::2/64 dev " + vtab_ + " nodad",
        "ip -n " + pos_ + " link set " + vpos_ + " multicast on up",
        "ip -n " + tab_ + " link set " + vtab_ + " multicast on up",
        // The tablet has no default route: multicast goes out on the pair.
        "ip -n " + tab_ + " route add 224.0.0.0/4 dev " + vtab_,
    };
  }

  void TearDown() override {
    programa_.reset();
    vecino_.reset();
    // Removing the namespaces removes the pair too; the processes in them are gone first.
    if (creada_) {
      (void)ejecutar("ip netns pids " + pos_ + " | xargs -r kill -9; ip netns pids " + tab_ +
                     " | xargs -r kill -9");
      (void)ejecutar("ip netns del " + pos_);
      (void)ejecutar("ip netns del " + tab_);
    }
  }

  std::string raiz() const { return dir_ / "Brevanto/local"; }
  std::string log() const { return prueba::leerArchivo(dir_ / "Brevanto/agente.log"); }
  std::string enTablet(const std::string& orden) {
    return ejecutar("ip netns exec " + tab_ + " " + orden).second;
  }
  std::string enPos(const std::string& orden) {
    return ejecutar("ip netns exec " + pos_ + " " + orden).second;
  }
  std::string dig(const std::string& servidor, const std::string& nombre, const std::string& tipo) {
    return sinFinDeLinea(
        enTablet("dig +short +time=2 +tries=2 -p 5353 @" + servidor + " " + nombre + " " + tipo));
  }
  // The address the neighbour's multicast query gets for nombre.
  std::string preguntar(const std::string& nombre) {
    return sinFinDeLinea(
        enTablet(std::string("python3 ") + BV_VECINO + " preguntar " + itab_ + " " + nombre));
  }
  static std::string sinFinDeLinea(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  // The neighbour in the tablet's namespace, its lines in vecino.txt.
  void vecino(const std::string& argumentos) {
    vecino_ = std::make_unique<prueba::Proceso>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec ip netns exec " + tab_ + " python3 -u " + BV_VECINO +
                                           " " + argumentos + " > " + (dir_ / "vecino.txt")},
        std::map<std::string, std::optional<std::string>>{});
    ASSERT_TRUE(prueba::esperarA([&] { return oido().find("listo") != std::string::npos; }, 10s))
        << oido();
  }
  std::string oido() const {
    return fs::exists(dir_ / "vecino.txt") ? prueba::leerArchivo(dir_ / "vecino.txt") : "";
  }

  // The program in the POS's namespace; returns the front door's port once the name is held.
  std::string arrancar(const std::string& nombre) {
    lanzar();
    esperarNombre(nombre, 90s);
    std::smatch m;
    const std::string l = log();
    if (!std::regex_search(l, m, std::regex("TPV: Listo en http://localhost:(\\d+)"))) return "";
    return m[1];
  }
  bool esperarNombre(const std::string& nombre, std::chrono::milliseconds plazo) {
    const std::string linea = "Nombre en la red: http://" + nombre + ":";
    const bool visto =
        prueba::esperarA([&] { return log().find(linea) != std::string::npos; }, plazo);
    EXPECT_TRUE(visto) << log();
    return visto;
  }
  void lanzar() {
    programa_ = std::make_unique<prueba::Proceso>(
        "/usr/sbin/ip", std::vector<std::string>{"netns", "exec", pos_, BV_RUTA_TPV},
        std::map<std::string, std::optional<std::string>>{
            {"LOCALAPPDATA", dir_.Ruta()},
            {"HOME", dir_.Ruta()},
            {"BV_PUERTO", std::to_string(estado_)},
            {"BV_NO_INSTALAR", "1"},
            {"BV_SIN_NOMBRE", std::nullopt},
            {"BV_MODO", std::nullopt},
            {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"BV_PAQUETES", "http://127.0.0.1:9/"},
            {"PATH", "/usr/bin:/bin:/usr/sbin"}});
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::string pos_, tab_, vpos_, vtab_;
  std::string itab_;  // the tablet's interface on the shop's link
  bool creada_ = false;
  int estado_ = 0;
  std::unique_ptr<prueba::Proceso> vecino_;
  std::unique_ptr<prueba::Proceso> programa_;
};

TEST_F(RedDeTienda, LaTabletEncuentraElTpvPorSuNombreYSeDespideAlParar) {
  vecino("escuchar " + vtab_);
  const std::string web = arrancar("tpv.local");
  ASSERT_FALSE(web.empty()) << log();

  // Asked as phones ask: a multicast query from port 5353, answered to the group.
  const std::string direccion = preguntar("tpv.local");
  EXPECT_EQ(direccion, kPos);
  // A standard resolver over both families. Debian's dig sends from a connected socket, which
  // never hears an answer to a query it sent to the group; asked on port 5353 directly, the
  // responder answers it as the one-shot resolver it is (RFC 6762 §5.1, §6.7).
  EXPECT_EQ(dig(kPos, "tpv.local", "A"), kPos);
  EXPECT_THAT(dig(kPos6, "tpv.local", "AAAA"), HasSubstr(kPos6));
  EXPECT_EQ(dig(kPos, "Brevanto\\ TPV._http._tcp.local", "SRV"), "0 0 " + web + " tpv.local.");
  // Another name: no answer at all, not even a refusal.
  EXPECT_THAT(dig(kPos, "otro.local", "A"), HasSubstr("timed out"));

  // The POS through its name, as a tablet's browser opens it: the notice and no form,
  // whatever the request claims about where it comes from.
  const std::string url = "http://tpv.local:" + web + "/";
  const std::string tablet = enTablet(
      "curl -s --max-time 10 --resolve tpv.local:" + web + ":" + direccion +
      " -H 'X-Forwarded-For: 127.0.0.1' -H 'Forwarded: for=127.0.0.1' -H 'X-Real-IP: 127.0.0.1' " +
      url);
  EXPECT_THAT(tablet, HasSubstr("El TPV todavía no está preparado. Termina la bienvenida en el "
                                "ordenador donde está instalado."));
  EXPECT_THAT(tablet, HasSubstr("abre <strong>http://tpv.local:" + web + "</strong>"));
  EXPECT_THAT(tablet, Not(HasSubstr("<form")));
  // Over IPv6 from the tablet: the front door listens on both stacks.
  EXPECT_THAT(enTablet("curl -s -g --max-time 10 http://[" + std::string(kPos6) + "]:" + web + "/"),
              HasSubstr("Termina la bienvenida"));
  // This computer, through ::1 and through IPv4 (an IPv4-mapped address on that socket).
  for (const std::string aqui : {"[::1]", "127.0.0.1"}) {
    EXPECT_THAT(enPos("curl -s -g --max-time 10 http://" + aqui + ":" + web + "/"),
                HasSubstr("<form"))
        << aqui;
  }
  // The status page gives the name first, the address after it.
  const std::string estado =
      enPos("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(estado_) + "/");
  const auto enNombre = estado.find("http://tpv.local:" + web);
  ASSERT_NE(enNombre, std::string::npos) << estado;
  EXPECT_LT(enNombre, estado.find(std::string("http://") + kPos + ":" + web));

  EXPECT_THAT(oido(), HasSubstr(std::string("tpv.local 1 120 ") + kPos));

  // The router hands the computer another address: the name follows it, once the listing
  // is old enough to be read again when someone asks.
  const std::string otra = "10.213.1.50";
  ASSERT_EQ(ejecutar("ip -n " + pos_ + " addr del " + kPos + "/24 dev " + vpos_ + " && ip -n " +
                     pos_ + " addr add " + otra + "/24 dev " + vpos_)
                .first,
            0);
  std::this_thread::sleep_for(kReleer + 500ms);
  EXPECT_TRUE(prueba::esperarA([&] { return preguntar("tpv.local") == otra; }, 15s)) << oido();

  programa_->Senal(SIGTERM);
  EXPECT_EQ(programa_->Esperar(30s), std::optional<int>(0));
  EXPECT_TRUE(prueba::esperarA(
      [&] { return oido().find("tpv.local 1 0 " + otra) != std::string::npos; }, 5s))
      << oido();
  EXPECT_THAT(oido(), HasSubstr("Brevanto TPV._http._tcp.local 33 0 " + web + " tpv.local"));
}

TEST_F(RedDeTienda, OtroQueYaTieneElNombreHaceTomarElSiguiente) {
  vecino("reclamar " + vtab_ + " tpv.local " + kTablet);
  const std::string web = arrancar("tpv-2.local");
  ASSERT_FALSE(web.empty()) << log();
  EXPECT_THAT(oido(), HasSubstr(std::string("defendido ") + kPos));
  EXPECT_EQ(preguntar("tpv-2.local"), kPos);
  EXPECT_EQ(dig(kPos, "tpv-2.local", "A"), kPos);
  const std::string estado =
      enPos("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(estado_) + "/");
  EXPECT_THAT(estado, HasSubstr("http://tpv-2.local:" + web));
}

// A computer started before the shop's network gives it an address (a power cut: the
// computer boots before the router; a Wi-Fi that joins after sign-in): the name is taken up
// once the address comes, without anyone asking for it first.
TEST_F(RedDeTienda, ElNombreLlegaConLaPrimeraDireccionDelLocal) {
  ASSERT_EQ(ejecutar("ip -n " + pos_ + " addr del " + kPos + "/24 dev " + vpos_).first, 0);
  lanzar();
  ASSERT_TRUE(
      prueba::esperarA([&] { return log().find("TPV: Listo en") != std::string::npos; }, 90s))
      << log();
  std::this_thread::sleep_for(1s);
  EXPECT_THAT(log(), Not(HasSubstr("Nombre en la red:")));
  ASSERT_EQ(ejecutar("ip -n " + pos_ + " addr add " + kPos + "/24 dev " + vpos_).first, 0);
  ASSERT_TRUE(esperarNombre("tpv.local", 20s));
  EXPECT_EQ(preguntar("tpv.local"), kPos);
}

// Ethernet and Wi-Fi on the same router: the POS has two links into one bridge, an address
// on each, and hears on each the probes it sends on the other. It still holds its name, once.
class RedConDosEnlaces : public RedDeTienda {
 protected:
  static constexpr const char* kPos2 = "10.213.1.3";

  std::vector<std::string> enlaces() override {
    const std::string id = std::to_string(::getpid());
    const std::string vpos2 = "bvq" + id;
    const std::string vtab2 = "bvu" + id;
    const std::string puente = "bvb" + id;
    itab_ = puente;
    return {
        "ip -n " + pos_ + " link add " + vpos2 + " type veth peer name " + vtab2 + " netns " + tab_,
        // Multicast snooping off: every datagram to the group reaches every port.
        "ip -n " + tab_ + " link add " + puente + " type bridge mcast_snooping 0",
        "ip -n " + tab_ + " link set " + vtab_ + " master " + puente,
        "ip -n " + tab_ + " link set " + vtab2 + " master " + puente,
        "ip -n " + pos_ + " addr add " + kPos + "/24 dev " + vpos_,
        "ip -n " + pos_ + " addr add " + kPos2 + "/24 dev " + vpos2,
        "ip -n " + tab_ + " addr add " + kTablet + "/24 dev " + puente,
        "ip -n " + pos_ + " link set " + vpos_ + " multicast on up",
        "ip -n " + pos_ + " link set " + vpos2 + " multicast on up",
        "ip -n " + tab_ + " link set " + vtab_ + " multicast on up",
        "ip -n " + tab_ + " link set " + vtab2 + " multicast on up",
        "ip -n " + tab_ + " link set " + puente + " multicast on up",
        "ip -n " + tab_ + " route add 224.0.0.0/4 dev " + puente,
    };
  }
};

TEST_F(RedConDosEnlaces, ElNombreSeTieneAunqueOigaSusPropiosSondeos) {
  vecino("escuchar " + itab_);
  lanzar();
  ASSERT_TRUE(esperarNombre("tpv.local", 30s));
  const std::string direccion = preguntar("tpv.local");
  EXPECT_TRUE(direccion == kPos || direccion == kPos2) << direccion;
  // Held for good: no goodbye and no new probing round after it.
  std::this_thread::sleep_for(3s);
  const std::string l = log();
  EXPECT_EQ(l.find("Nombre en la red:"), l.rfind("Nombre en la red:")) << l;
  EXPECT_THAT(log(), Not(HasSubstr("tpv-2.local")));
  EXPECT_THAT(oido(), Not(HasSubstr("tpv.local 1 0 ")));
}

}  // namespace
}  // namespace bv
