/*
 * Writes FastCGI records into a caller's string and reads a responder's records back from slices
 * cut at any point. Whole records are written through anadirRegistro, which adds the header and
 * padding. On reading, Dar moves through header, content and padding, while cabeceraLista decodes
 * the header and contenidoListo picks the next state. The reader's fields carry a half-read record
 * over to the next call, so it must be given one connection's bytes in order.
 */
#include "http/fastcgi.h"

#include <algorithm>

namespace bv::fastcgi {

namespace {

// A responder role in BEGIN_REQUEST's body, and its one flag.
constexpr std::uint8_t kRolRespondedor = 1;
constexpr std::uint8_t kMantenerConexion = 1;
// The largest length the 4-byte form holds.
constexpr std::size_t kMaxLargoPar = 0x7fffffff;

void anadirLargo(std::string& salida, std::size_t n) {
  if (n < 128) {
    salida.push_back(static_cast<char>(n));
    return;
  }
  // The top bit marks the long form and the rest is the length, high byte first: 128 is written as
  // 80 00 00 80. The mask loses nothing because anadirPar has already refused lengths above
  // kMaxLargoPar.
  salida.push_back(static_cast<char>(((n >> 24) & 0x7f) | 0x80));
  salida.push_back(static_cast<char>((n >> 16) & 0xff));
  salida.push_back(static_cast<char>((n >> 8) & 0xff));
  salida.push_back(static_cast<char>(n & 0xff));
}

// Must give exactly the bytes anadirPar appends, since anadirParametros decides with it where a
// record ends. "A" and "bc" take 1 + 1 + 1 + 2 = 5.
std::size_t largoPar(std::string_view nombre, std::string_view valor) {
  return (nombre.size() < 128 ? 1 : 4) + (valor.size() < 128 ? 1 : 4) + nombre.size() +
         valor.size();
}

}  // namespace

bool anadirRegistro(std::string& salida, Tipo tipo, std::uint16_t id, std::string_view contenido) {
  if (contenido.size() > kMaxContenido) return false;
  // The outer % 8 turns 8 into 0 for content already on the boundary; 5 bytes get 3 of padding and
  // 65535 get 1.
  const std::size_t relleno = (8 - contenido.size() % 8) % 8;
  const char cabecera[kCabeceraRegistro] = {
      static_cast<char>(kVersion),
      static_cast<char>(tipo),
      static_cast<char>(id >> 8),
      static_cast<char>(id & 0xff),
      static_cast<char>(contenido.size() >> 8),
      static_cast<char>(contenido.size() & 0xff),
      static_cast<char>(relleno),
      0,
  };
  salida.append(cabecera, kCabeceraRegistro);
  salida.append(contenido);
  salida.append(relleno, '\0');
  return true;
}

void anadirFlujo(std::string& salida, Tipo tipo, std::uint16_t id, std::string_view datos) {
  while (!datos.empty()) {
    const std::size_t n = std::min(datos.size(), kMaxContenido);
    (void)anadirRegistro(salida, tipo, id, datos.substr(0, n));
    datos.remove_prefix(n);
  }
}

void anadirFinDeFlujo(std::string& salida, Tipo tipo, std::uint16_t id) {
  (void)anadirRegistro(salida, tipo, id, {});
}

void anadirInicio(std::string& salida, std::uint16_t id, bool mantener) {
  const char cuerpo[8] = {0, static_cast<char>(kRolRespondedor),
                          static_cast<char>(mantener ? kMantenerConexion : 0)};
  (void)anadirRegistro(salida, Tipo::InicioPeticion, id, std::string_view(cuerpo, sizeof cuerpo));
}

bool anadirPar(std::string& salida, std::string_view nombre, std::string_view valor) {
  if (nombre.size() > kMaxLargoPar || valor.size() > kMaxLargoPar) return false;
  anadirLargo(salida, nombre.size());
  anadirLargo(salida, valor.size());
  salida.append(nombre);
  salida.append(valor);
  return true;
}

void anadirParametros(std::string& salida, std::uint16_t id, const ParesCgi& pares) {
  std::string contenido;
  contenido.reserve(kMaxContenido);
  for (const auto& [nombre, valor] : pares) {
    const std::size_t n = largoPar(nombre, valor);
    if (n > kMaxContenido) continue;
    // Closes the record before the pair would overflow it; an exact fit of 65535 still goes in.
    if (contenido.size() + n > kMaxContenido) {
      (void)anadirRegistro(salida, Tipo::Parametros, id, contenido);
      contenido.clear();
    }
    (void)anadirPar(contenido, nombre, valor);
  }
  if (!contenido.empty()) (void)anadirRegistro(salida, Tipo::Parametros, id, contenido);
  anadirFinDeFlujo(salida, Tipo::Parametros, id);
}

// Each pass of the loop takes at least one byte or returns, since a state with nothing left to
// read is left at once. Empty input therefore gives no error, even after the end or a failure.
Hecho Lector::Dar(std::string_view bytes, const Receptor& receptor) {
  while (!bytes.empty()) {
    switch (estado_) {
      case Estado::Roto:
        return Error("FastCGI: el lector ya falló");
      case Estado::Terminado:
        estado_ = Estado::Roto;
        return Error("FastCGI: datos tras el fin de la petición");
      case Estado::Cabecera: {
        const std::size_t n = std::min(bytes.size(), kCabeceraRegistro - tenidos_);
        std::copy_n(bytes.data(), n, cabecera_.data() + tenidos_);
        tenidos_ += n;
        bytes.remove_prefix(n);
        if (tenidos_ == kCabeceraRegistro) {
          if (Hecho h = cabeceraLista(); !h) {
            estado_ = Estado::Roto;
            return h;
          }
        }
        break;
      }
      case Estado::Contenido: {
        const std::size_t n = std::min(bytes.size(), contenido_);
        const std::string_view trozo = bytes.substr(0, n);
        bytes.remove_prefix(n);
        contenido_ -= n;
        if (nuestro_ && tipo_ == Tipo::FinPeticion) {
          // Fits because cabeceraLista has refused an END_REQUEST of ours whose content is not 8
          // bytes.
          std::copy_n(trozo.data(), n, cuerpoFin_.data() + tenidos_);
          tenidos_ += n;
        } else if (nuestro_ && tipo_ == Tipo::Salida && receptor.salida) {
          if (Hecho h = receptor.salida(trozo); !h) {
            estado_ = Estado::Roto;
            return h;
          }
        } else if (nuestro_ && tipo_ == Tipo::Errores && receptor.errores) {
          if (Hecho h = receptor.errores(trozo); !h) {
            estado_ = Estado::Roto;
            return h;
          }
        }
        if (contenido_ == 0) contenidoListo();
        break;
      }
      case Estado::Relleno: {
        const std::size_t n = std::min(bytes.size(), relleno_);
        bytes.remove_prefix(n);
        relleno_ -= n;
        if (relleno_ == 0) contenidoListo();
        break;
      }
    }
  }
  return {};
}

Hecho Lector::cabeceraLista() {
  // Checked before the id, so a wrong version stops the reading even in another request's record:
  // the layout of the rest is then unknown.
  if (cabecera_[0] != kVersion) return Error("FastCGI: versión de registro desconocida");
  tipo_ = static_cast<Tipo>(cabecera_[1]);
  const std::uint16_t id = static_cast<std::uint16_t>((cabecera_[2] << 8) | cabecera_[3]);
  contenido_ = static_cast<std::size_t>((cabecera_[4] << 8) | cabecera_[5]);
  relleno_ = cabecera_[6];
  nuestro_ = id == id_;
  // Zeroed because the same counter now tracks the END_REQUEST body.
  tenidos_ = 0;
  if (nuestro_ && tipo_ == Tipo::FinPeticion && contenido_ != cuerpoFin_.size()) {
    return Error("FastCGI: fin de petición con un cuerpo de otro tamaño");
  }
  estado_ = Estado::Contenido;
  // An empty record moves on at once, so the end of a stream does not reach the receiver as an
  // empty slice.
  if (contenido_ == 0) contenidoListo();
  return {};
}

// Called when the content, then the padding, of the current record has all been read.
void Lector::contenidoListo() {
  // A padded record comes through here twice. The second time estado_ is Relleno, so the code
  // below runs, and the answer counts as finished only once its last padding byte is in.
  if (estado_ == Estado::Contenido && relleno_ > 0) {
    estado_ = Estado::Relleno;
    return;
  }
  tenidos_ = 0;
  estado_ = Estado::Cabecera;
  if (nuestro_ && tipo_ == Tipo::FinPeticion) {
    fin_.estadoAplicacion = (std::uint32_t{cuerpoFin_[0]} << 24) |
                            (std::uint32_t{cuerpoFin_[1]} << 16) |
                            (std::uint32_t{cuerpoFin_[2]} << 8) | std::uint32_t{cuerpoFin_[3]};
    fin_.estadoProtocolo = static_cast<EstadoProtocolo>(cuerpoFin_[4]);
    estado_ = Estado::Terminado;
  }
}

}  // namespace bv::fastcgi
