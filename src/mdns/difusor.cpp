#include "mdns/difusor.h"

#include <fmt/format.h>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/unicast.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <random>

namespace bv::mdns {
namespace {

namespace ip = boost::asio::ip;

const ip::address_v4 kGrupo4 = ip::make_address_v4("224.0.0.251");
const ip::address_v6 kGrupo6 = ip::make_address_v6("ff02::fb");

std::function<std::uint32_t()> azarDelSistema() {
  auto g = std::make_shared<std::mt19937>(std::random_device{}());
  return [g] { return static_cast<std::uint32_t>((*g)()); };
}

}  // namespace

Difusor::Difusor(OpcionesDifusor o)
    : s4_(contexto_),
      s6_(contexto_),
      reloj_(contexto_),
      interfaces_(o.interfaces),
      alCambiar_(std::move(o.alCambiar)),
      releer_(std::move(o.releer)),
      respondedor_(std::move(o.identidad), std::move(o.interfaces),
                   o.azar ? std::move(o.azar) : azarDelSistema()) {}

Resultado<std::unique_ptr<Difusor>> Difusor::Nuevo(OpcionesDifusor o) {
  std::unique_ptr<Difusor> d(new Difusor(std::move(o)));
  if (auto h = d->abrir(); !h) return h.error();
  d->unirse(d->interfaces_);
  d->leidas_ = std::chrono::steady_clock::now();
  d->respondedor_.Empezar(*d->leidas_);
  d->recibir(false);
  if (d->s6_.is_open()) d->recibir(true);
  d->programar();
  d->hilo_ = std::thread([p = d.get()] { p->contexto_.run(); });
  return d;
}

Hecho Difusor::abrir() {
  boost::system::error_code ec;
  const auto fallo = [&](std::string_view que) {
    return Error(fmt::format("nombre en la red: {}: {}", que, ec.message()));
  };
  // Shared with the system's responder: both sockets ask for the address to be reused, and
  // every datagram to the group reaches both.
  if (s4_.open(ip::udp::v4(), ec); ec) return fallo("no se puede abrir el socket");
  if (s4_.set_option(ip::udp::socket::reuse_address(true), ec); ec)
    return fallo("no se puede compartir el puerto");
  if (s4_.bind(ip::udp::endpoint(ip::address_v4::any(), kPuerto), ec); ec) {
    return fallo("no se puede usar el puerto 5353");
  }
  // Receivers check that a datagram was not routed (RFC 6762 §11): it leaves with TTL 255.
  s4_.set_option(ip::multicast::hops(255), ec);
  s4_.set_option(ip::unicast::hops(255), ec);
  s4_.set_option(ip::multicast::enable_loopback(false), ec);

  // With no interface yet, the ones to come may have IPv6.
  const bool algunaV6 = std::any_of(interfaces_.begin(), interfaces_.end(),
                                    [](const Interfaz& i) { return !i.v6.empty(); });
  if (!algunaV6 && !interfaces_.empty()) return {};
  s6_.open(ip::udp::v6(), ec);
  if (!ec) s6_.set_option(ip::v6_only(true), ec);
  if (!ec) s6_.set_option(ip::udp::socket::reuse_address(true), ec);
  if (!ec) s6_.bind(ip::udp::endpoint(ip::address_v6::any(), kPuerto), ec);
  if (ec) {
    s6_.close(ec);
    return {};
  }
  s6_.set_option(ip::multicast::hops(255), ec);
  s6_.set_option(ip::unicast::hops(255), ec);
  s6_.set_option(ip::multicast::enable_loopback(false), ec);
  return {};
}

void Difusor::unirse(const std::vector<Interfaz>& interfaces) {
  boost::system::error_code ec;
  for (const auto& i : interfaces) {
    // An interface that cannot join (no multicast), or has joined already, is left as it is.
    if (s4_.is_open()) s4_.set_option(ip::multicast::join_group(kGrupo4, i.v4), ec);
    if (s6_.is_open() && !i.v6.empty())
      s6_.set_option(ip::multicast::join_group(kGrupo6, i.indice), ec);
  }
}

void Difusor::releerSiToca(Instante ahora) {
  if (!releer_ || (leidas_ && ahora - *leidas_ < kReleer)) return;
  leidas_ = ahora;
  std::vector<Interfaz> nuevas = releer_();
  if (nuevas == interfaces_) return;
  unirse(nuevas);
  interfaces_ = nuevas;
  enviar(respondedor_.CambiarInterfaces(std::move(nuevas), ahora));
}

Difusor::~Difusor() { Parar(); }

void Difusor::recibir(bool v6) {
  auto& s = v6 ? s6_ : s4_;
  auto& buf = v6 ? buf6_ : buf4_;
  auto& origen = v6 ? origen6_ : origen4_;
  s.async_receive_from(
      boost::asio::buffer(buf), origen,
      [this, v6](const boost::system::error_code& ec, std::size_t n) {
        if (ec == boost::asio::error::operation_aborted) return;
        if (!ec && n <= kTamanoMaximo) {
          const auto& b = v6 ? buf6_ : buf4_;
          const Instante ahora = std::chrono::steady_clock::now();
          releerSiToca(ahora);
          enviar(respondedor_.Recibir(std::span(b.data(), n), v6 ? origen6_ : origen4_, ahora));
          programar();
        }
        // Any other error (an ICMP "port unreachable" reported on Windows, a datagram too long)
        // concerns one datagram: go on listening.
        if ((v6 ? s6_ : s4_).is_open()) recibir(v6);
      });
}

void Difusor::enviar(const std::vector<Envio>& envios) {
  for (const auto& e : envios) {
    auto& s = e.v6 ? s6_ : s4_;
    if (!s.is_open()) continue;
    boost::system::error_code ec;
    if (e.destino) {
      s.send_to(boost::asio::buffer(e.datos), *e.destino, 0, ec);
      continue;
    }
    if (e.v6) {
      s.set_option(ip::multicast::outbound_interface(e.interfaz), ec);
      ip::address_v6 grupo = kGrupo6;
      grupo.scope_id(e.interfaz);
      s.send_to(boost::asio::buffer(e.datos), ip::udp::endpoint(grupo, kPuerto), 0, ec);
    } else {
      const auto it = std::find_if(interfaces_.begin(), interfaces_.end(),
                                   [&](const Interfaz& i) { return i.indice == e.interfaz; });
      if (it == interfaces_.end()) continue;
      s.set_option(ip::multicast::outbound_interface(it->v4), ec);
      s.send_to(boost::asio::buffer(e.datos), ip::udp::endpoint(kGrupo4, kPuerto), 0, ec);
    }
    // A send that fails (an interface gone down) is the network's loss, as on any link.
  }
  publicar();
}

void Difusor::programar() {
  auto proximo = respondedor_.Proximo();
  // Nothing due and no name held: off every network (a computer that boots before its
  // router, a Wi-Fi that joins after sign-in). The list is read again now and then, so that
  // the name comes with the first shop address, rather than with the first query.
  if (!proximo && releer_ && respondedor_.NombreFirme().empty()) {
    proximo = leidas_ ? *leidas_ + kReleer : std::chrono::steady_clock::now();
  }
  if (proximo == armado_) return;
  armado_ = proximo;
  if (!proximo) {
    // Nothing due: no timer at all, so an idle responder never wakes.
    reloj_.cancel();
    return;
  }
  reloj_.expires_at(*proximo);
  reloj_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    armado_.reset();
    const Instante ahora = std::chrono::steady_clock::now();
    if (respondedor_.NombreFirme().empty()) releerSiToca(ahora);
    enviar(respondedor_.Vencer(ahora));
    programar();
  });
}

void Difusor::publicar() {
  const std::string n = respondedor_.NombreFirme();
  {
    Llave l(nombre_mu_);
    if (parado_ || nombre_ == n) return;
    nombre_ = n;
  }
  if (alCambiar_) alCambiar_(n);
}

std::string Difusor::Nombre() const {
  Llave l(nombre_mu_);
  return nombre_;
}

void Difusor::Parar() {
  {
    Llave l(nombre_mu_);
    if (parado_) return;
    parado_ = true;
    nombre_.clear();
  }
  boost::asio::post(contexto_, [this] {
    enviar(respondedor_.Despedir());
    if (alCambiar_) alCambiar_("");
    boost::system::error_code ec;
    reloj_.cancel();
    s4_.close(ec);
    s6_.close(ec);
  });
  if (hilo_.joinable()) hilo_.join();
}

}  // namespace bv::mdns
