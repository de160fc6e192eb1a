#include "mdns/respondedor.h"

#include <algorithm>
#include <tuple>

namespace bv::mdns {
namespace {

namespace ip = boost::asio::ip;

const Nombre& servicio() {
  static const Nombre n = nombre("_http._tcp.local");
  return n;
}
const Nombre& catalogo() {
  static const Nombre n = nombre("_services._dns-sd._udp.local");
  return n;
}

bool unico(const Registro& r) { return r.tipo != kPTR; }

std::string clave(const Registro& r, unsigned interfaz, bool v6) {
  std::string k = texto(r.nombre);
  for (auto& c : k) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return k + "/" + std::to_string(r.tipo) + "/" + std::to_string(interfaz) + (v6 ? "/6" : "/4");
}

bool mismoRegistro(const Registro& a, const Registro& b) {
  return a.tipo == b.tipo && a.clase == b.clase && a.datos == b.datos &&
         mismoNombre(a.nombre, b.nombre);
}

bool enRed(const ip::address_v4& a, const ip::address_v4& red, unsigned prefijo) {
  if (prefijo == 0) return true;
  const std::uint32_t mascara = prefijo >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefijo)) - 1);
  return (a.to_uint() & mascara) == (red.to_uint() & mascara);
}

bool mismo64(const ip::address_v6& a, const ip::address_v6& b) {
  const auto x = a.to_bytes();
  const auto y = b.to_bytes();
  return std::equal(x.begin(), x.begin() + 8, y.begin());
}

}  // namespace

Respondedor::Respondedor(Identidad id, std::vector<Interfaz> interfaces,
                         std::function<std::uint32_t()> azar)
    : id_(std::move(id)), interfaces_(std::move(interfaces)), azar_(std::move(azar)) {}

Nombre Respondedor::host() const {
  return {numero_ == 1 ? id_.nombre : id_.nombre + "-" + std::to_string(numero_), "local"};
}

Nombre Respondedor::instancia() const {
  Nombre n = servicio();
  n.insert(n.begin(),
           numero_ == 1 ? id_.instancia : id_.instancia + " (" + std::to_string(numero_) + ")");
  return n;
}

std::vector<Registro> Respondedor::registros(const Interfaz& i) const {
  std::vector<Registro> r;
  const Nombre h = host();
  const Nombre inst = instancia();
  const auto b4 = i.v4.to_bytes();
  r.push_back({h, kA, kClaseIN, true, kTtlNombre, {b4.begin(), b4.end()}});
  for (const auto& a : i.v6) {
    const auto b6 = a.to_bytes();
    r.push_back({h, kAAAA, kClaseIN, true, kTtlNombre, {b6.begin(), b6.end()}});
  }
  std::vector<std::uint8_t> srv = {0,
                                   0,
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(id_.puerto >> 8),
                                   static_cast<std::uint8_t>(id_.puerto & 0xFF)};
  const auto hc = codificar(h);
  srv.insert(srv.end(), hc.begin(), hc.end());
  r.push_back({inst, kSRV, kClaseIN, true, kTtlNombre, srv});
  const std::string txt = "path=/";
  std::vector<std::uint8_t> t = {static_cast<std::uint8_t>(txt.size())};
  t.insert(t.end(), txt.begin(), txt.end());
  r.push_back({inst, kTXT, kClaseIN, true, kTtlServicio, t});
  r.push_back({servicio(), kPTR, kClaseIN, false, kTtlServicio, codificar(inst)});
  r.push_back({catalogo(), kPTR, kClaseIN, false, kTtlServicio, codificar(servicio())});
  return r;
}

bool Respondedor::ajeno(const Registro& r) const {
  const bool nuestroHost = mismoNombre(r.nombre, host()) && (r.tipo == kA || r.tipo == kAAAA);
  const bool nuestraInstancia =
      mismoNombre(r.nombre, instancia()) && (r.tipo == kSRV || r.tipo == kTXT);
  if (!nuestroHost && !nuestraInstancia) return false;
  // Data we give on any interface is ours (another interface's address seen over a bridge).
  for (const auto& i : interfaces_) {
    for (const auto& propio : registros(i)) {
      if (mismoRegistro(propio, r)) return false;
    }
  }
  return true;
}

const Interfaz* Respondedor::interfazDe(const ip::udp::endpoint& origen) const {
  const ip::address a = origen.address();
  if (a.is_v4() || (a.is_v6() && a.to_v6().is_v4_mapped())) {
    const ip::address_v4 v4 = a.is_v4() ? a.to_v4() : ip::make_address_v4(ip::v4_mapped, a.to_v6());
    for (const auto& i : interfaces_) {
      if (enRed(v4, i.v4, i.prefijo)) return &i;
    }
    return nullptr;
  }
  const ip::address_v6 v6 = a.to_v6();
  for (const auto& i : interfaces_) {
    if (v6.is_link_local()) {
      if (v6.scope_id() == i.indice && !i.v6.empty()) return &i;
      continue;
    }
    for (const auto& propia : i.v6) {
      if (!propia.is_link_local() && mismo64(v6, propia)) return &i;
    }
  }
  return nullptr;
}

std::vector<Envio> Respondedor::aTodas(const std::function<Mensaje(const Interfaz&)>& hacer) const {
  std::vector<Envio> r;
  for (const auto& i : interfaces_) {
    const auto datos = escribirMensaje(hacer(i));
    r.push_back({i.indice, false, std::nullopt, datos});
    if (!i.v6.empty()) r.push_back({i.indice, true, std::nullopt, datos});
  }
  return r;
}

Mensaje Respondedor::sondeo(const Interfaz& i) const {
  Mensaje m;
  m.preguntas.push_back({host(), kANY, kClaseIN, true});
  m.preguntas.push_back({instancia(), kANY, kClaseIN, true});
  for (auto& r : registros(i)) {
    if (!unico(r)) continue;
    r.vaciarCache = false;  // the authority section of a probe carries no cache-flush bit
    m.autoridad.push_back(std::move(r));
  }
  return m;
}

Mensaje Respondedor::anuncio(const Interfaz& i, bool despedida) const {
  Mensaje m;
  m.banderas = kBanderaRespuesta | kBanderaAutoridad;
  for (auto& r : registros(i)) {
    if (despedida) r.ttl = 0;
    m.respuestas.push_back(std::move(r));
  }
  return m;
}

void Respondedor::Empezar(Instante ahora) {
  fase_ = Fase::Sondeando;
  enviados_ = 0;
  proximo_ = ahora + std::chrono::milliseconds(azar_() % 250);
}

void Respondedor::conflicto(Instante ahora, bool cambiarNombre) {
  if (cambiarNombre) ++numero_;
  pendientes_.clear();
  fase_ = Fase::Sondeando;
  enviados_ = 0;
  conflictos_.push_back(ahora);
  while (!conflictos_.empty() && ahora - conflictos_.front() > std::chrono::seconds(10))
    conflictos_.pop_front();
  // Someone who keeps answering for every name we try is not let to make us probe flat out.
  if (static_cast<int>(conflictos_.size()) >= kConflictosSeguidos) {
    proximo_ = ahora + std::chrono::seconds(5);
  } else if (!cambiarNombre) {
    proximo_ = ahora + std::chrono::seconds(1);
  } else {
    proximo_ = ahora + std::chrono::milliseconds(azar_() % 250);
  }
}

bool Respondedor::perdemosDesempate(const Mensaje& m, const Interfaz& i) const {
  // Our own probe, sent on another of our interfaces on the same link (Ethernet and Wi-Fi
  // to one router) and heard here: there is no one to lose against. Its records are ours
  // but for that interface's addresses, which compare differently from this one's.
  const bool soloNuestros = std::none_of(m.autoridad.begin(), m.autoridad.end(),
                                         [this](const Registro& r) { return ajeno(r); });
  if (soloNuestros) return false;
  // Two hosts probing for the same name at once: the one whose records compare greater wins
  // (RFC 6762 §8.2), compared name by name over class, type and data, against what we probe
  // with on the link the probe came from.
  using Clave = std::tuple<std::uint16_t, std::uint16_t, std::vector<std::uint8_t>>;
  const auto ordenar = [](std::vector<Clave> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const Nombre& n : {host(), instancia()}) {
    std::vector<Clave> suyos;
    for (const auto& r : m.autoridad) {
      if (mismoNombre(r.nombre, n)) suyos.emplace_back(r.clase, r.tipo, r.datos);
    }
    if (suyos.empty()) continue;
    std::vector<Clave> nuestros;
    for (const auto& r : sondeo(i).autoridad) {
      if (mismoNombre(r.nombre, n)) nuestros.emplace_back(r.clase, r.tipo, r.datos);
    }
    if (ordenar(suyos) > ordenar(nuestros)) return true;
  }
  return false;
}

bool Respondedor::fichaUnicast(Instante ahora) {
  if (recarga_) {
    const double segundos = std::chrono::duration<double>(ahora - *recarga_).count();
    fichas_ = std::min<double>(kUnicastPorSegundo, fichas_ + segundos * kUnicastPorSegundo);
  }
  recarga_ = ahora;
  if (fichas_ < 1) return false;
  fichas_ -= 1;
  return true;
}

std::vector<Envio> Respondedor::Recibir(std::span<const std::uint8_t> datos,
                                        const ip::udp::endpoint& origen, Instante ahora) {
  if (fase_ == Fase::Parado || interfaces_.empty()) return {};
  // Only our own link: multicast DNS never crosses a router, and answers to anyone further
  // away would make us a reflector.
  const Interfaz* i = interfazDe(origen);
  if (i == nullptr) return {};
  auto m = leerMensaje(datos);
  if (!m) return {};
  if (m->esRespuesta()) {
    for (const auto* s : {&m->respuestas, &m->adicionales}) {
      for (const auto& r : *s) {
        if (r.ttl == 0 || !ajeno(r)) continue;
        // While probing the name is not ours yet: take the next. Once held, probe again:
        // whoever else claims it then either defends it (we move on) or goes quiet.
        conflicto(ahora, fase_ == Fase::Sondeando);
        return {};
      }
    }
    return {};
  }
  if (fase_ == Fase::Sondeando) {
    if (perdemosDesempate(*m, *i)) conflicto(ahora, false);
    return {};
  }
  return responder(*m, *i, origen, ahora);
}

std::vector<Envio> Respondedor::responder(const Mensaje& m, const Interfaz& i,
                                          const ip::udp::endpoint& origen, Instante ahora) {
  const std::vector<Registro> propios = registros(i);
  std::vector<const Registro*> respuestas;
  const auto anadir = [&](const Registro& r, std::vector<const Registro*>& v) {
    if (std::find(v.begin(), v.end(), &r) == v.end()) v.push_back(&r);
  };
  bool unicast = false;
  // The questions we answer, echoed to one-shot resolvers: only ours, so that the answer
  // never grows with what was asked.
  std::vector<Pregunta> nuestras;
  for (const auto& p : m.preguntas) {
    if (p.clase != kClaseIN && p.clase != kANY) continue;
    bool nuestra = false;
    for (const auto& r : propios) {
      if ((p.tipo == kANY || p.tipo == r.tipo) && mismoNombre(p.nombre, r.nombre)) {
        anadir(r, respuestas);
        unicast = unicast || p.unicast;
        nuestra = true;
      }
    }
    if (nuestra && nuestras.size() < propios.size())
      nuestras.push_back({p.nombre, p.tipo, p.clase, false});
  }
  // Known answers: what the asker already holds for at least half its lifetime is not sent.
  std::erase_if(respuestas, [&](const Registro* r) {
    return std::any_of(m.respuestas.begin(), m.respuestas.end(), [&](const Registro& c) {
      return mismoRegistro(c, *r) && c.ttl >= r->ttl / 2;
    });
  });
  if (respuestas.empty()) return {};
  // The records that make an answer usable at once (RFC 6763 §12).
  std::vector<const Registro*> adicionales;
  for (const Registro* r : respuestas) {
    for (const auto& o : propios) {
      const bool util = (r->tipo == kPTR && mismoNombre(r->nombre, servicio()) && o.tipo != kPTR) ||
                        (r->tipo == kSRV && (o.tipo == kA || o.tipo == kAAAA));
      if (util && std::find(respuestas.begin(), respuestas.end(), &o) == respuestas.end())
        anadir(o, adicionales);
    }
  }

  const bool v6 = origen.address().is_v6() && !origen.address().to_v6().is_v4_mapped();
  const bool legado = origen.port() != kPuerto;
  if (legado || unicast) {
    if (!fichaUnicast(ahora)) return {};
    Mensaje r;
    r.banderas = kBanderaRespuesta | kBanderaAutoridad;
    for (const Registro* x : respuestas) r.respuestas.push_back(*x);
    for (const Registro* x : adicionales) r.adicionales.push_back(*x);
    if (legado) {
      // A one-shot resolver (dig, a plain DNS library) matches on the ID and the question,
      // and must not keep our records for long nor be told to flush its cache.
      r.id = m.id;
      r.preguntas = std::move(nuestras);
      for (auto* s : {&r.respuestas, &r.adicionales}) {
        for (auto& x : *s) {
          x.ttl = std::min(x.ttl, kTtlUnicastLegado);
          x.vaciarCache = false;
        }
      }
    }
    return {{i.indice, v6, origen, escribirMensaje(r)}};
  }

  // Multicast: each record at most once per quarter second on this link (a second for the
  // shared ones, which many hosts may answer).
  std::erase_if(respuestas, [&](const Registro* r) {
    const auto it = ultimo_.find(clave(*r, i.indice, v6));
    const auto espera = unico(*r) ? kEntreSondeos : std::chrono::milliseconds(1000);
    return it != ultimo_.end() && ahora - it->second < espera;
  });
  if (respuestas.empty()) return {};
  Mensaje r;
  r.banderas = kBanderaRespuesta | kBanderaAutoridad;
  bool compartido = false;
  for (const Registro* x : respuestas) {
    r.respuestas.push_back(*x);
    ultimo_[clave(*x, i.indice, v6)] = ahora;
    compartido = compartido || !unico(*x);
  }
  for (const Registro* x : adicionales) r.adicionales.push_back(*x);
  Envio e{i.indice, v6, std::nullopt, escribirMensaje(r)};
  if (!compartido) return {std::move(e)};
  // Shared records are answered after 20 to 120 ms, so that many answerers do not collide.
  pendientes_.push_back({ahora + std::chrono::milliseconds(20 + azar_() % 101), std::move(e)});
  return {};
}

std::vector<Envio> Respondedor::Vencer(Instante ahora) {
  std::vector<Envio> r;
  for (auto it = pendientes_.begin(); it != pendientes_.end();) {
    if (it->cuando <= ahora) {
      r.push_back(std::move(it->envio));
      it = pendientes_.erase(it);
    } else {
      ++it;
    }
  }
  if (!proximo_ || *proximo_ > ahora) return r;
  if (interfaces_.empty()) {
    // Off every network: nothing to probe until interfaces come back (`CambiarInterfaces`).
    proximo_.reset();
    return r;
  }
  std::vector<Envio> ahoraSi;
  if (fase_ == Fase::Sondeando) {
    if (enviados_ < kSondeos) {
      ahoraSi = aTodas([this](const Interfaz& i) { return sondeo(i); });
      ++enviados_;
      proximo_ = ahora + kEntreSondeos;
    } else {
      fase_ = Fase::Anunciando;
      enviados_ = 0;
    }
  }
  if (fase_ == Fase::Anunciando && (!proximo_ || *proximo_ <= ahora)) {
    ahoraSi = aTodas([this](const Interfaz& i) { return anuncio(i, false); });
    for (const auto& i : interfaces_) {
      for (const auto& x : registros(i)) {
        ultimo_[clave(x, i.indice, false)] = ahora;
        ultimo_[clave(x, i.indice, true)] = ahora;
      }
    }
    if (++enviados_ < kAnuncios) {
      proximo_ = ahora + kEntreAnuncios;
    } else {
      fase_ = Fase::Firme;
      proximo_.reset();
    }
  }
  r.insert(r.end(), std::make_move_iterator(ahoraSi.begin()),
           std::make_move_iterator(ahoraSi.end()));
  return r;
}

std::optional<Instante> Respondedor::Proximo() const {
  std::optional<Instante> r = proximo_;
  for (const auto& p : pendientes_) {
    if (!r || p.cuando < *r) r = p.cuando;
  }
  return r;
}

std::vector<Envio> Respondedor::Despedir() {
  const bool sostenido = fase_ == Fase::Anunciando || fase_ == Fase::Firme;
  fase_ = Fase::Parado;
  proximo_.reset();
  pendientes_.clear();
  if (!sostenido) return {};
  return aTodas([this](const Interfaz& i) { return anuncio(i, true); });
}

std::vector<Envio> Respondedor::CambiarInterfaces(std::vector<Interfaz> nuevas, Instante ahora) {
  if (nuevas == interfaces_) return {};
  const bool activo = fase_ != Fase::Parado;
  std::vector<Envio> adios = activo ? Despedir() : std::vector<Envio>{};
  interfaces_ = std::move(nuevas);
  ultimo_.clear();
  if (activo) Empezar(ahora);
  return adios;
}

std::string Respondedor::NombreFirme() const {
  return (fase_ == Fase::Anunciando || fase_ == Fase::Firme) ? texto(host()) : std::string();
}

}  // namespace bv::mdns
