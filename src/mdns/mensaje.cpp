/*
 * Turns a datagram into questions and records and writes them back, with integers in big-endian
 * order. leerMensaje runs one Lector over the bytes: its position moves forward through the
 * header, the questions and the three record sections in wire order, and the first read that fails
 * turns the whole message into an error rather than a partial result. Names found inside PTR and
 * SRV data go through codificar, which the writer also uses, so data read from one datagram can be
 * written into another, where a compression pointer would point at the wrong bytes.
 */
#include "mdns/mensaje.h"

#include <fmt/format.h>

namespace bv::mdns {
namespace {

char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Cursor over one datagram that it does not own: the bytes must outlive it. Its reads return false
// when the data runs out or is malformed, and may by then have moved the position or half filled
// the output, so the caller must give up the message.
class Lector {
 public:
  explicit Lector(std::span<const std::uint8_t> d) : d_(d) {}

  bool u16(std::uint16_t& v) {
    if (pos_ + 2 > d_.size()) return false;
    v = static_cast<std::uint16_t>((d_[pos_] << 8) | d_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    if (!u16(a) || !u16(b)) return false;
    v = (static_cast<std::uint32_t>(a) << 16) | b;
    return true;
  }

  // A name at the current position, following pointers. Each pointer must go below the
  // start of the piece it was found in: the walk only ever moves backwards through the
  // datagram, so it ends, and the 255-byte limit keeps it short.
  bool nombre(Nombre& n) { return nombreEn(pos_, n, true); }

  // Reads a name from `pos`, with label offsets counted from the start of the datagram. With
  // `avanzar`, `pos` ends just after the name as it stands there, not where its pointers led.
  bool nombreEn(std::size_t& pos, Nombre& n, bool avanzar) {
    n.clear();
    std::size_t i = pos;
    std::size_t inicioTramo = pos;
    // Starts at 1 for the final zero byte. Four labels of 63 bytes make 1 + 4 * 64 = 257, so the
    // fourth is refused.
    std::size_t largo = 1;
    bool saltado = false;
    while (true) {
      if (i >= d_.size()) return false;
      const std::uint8_t l = d_[i];
      if ((l & 0xC0) == 0xC0) {
        if (i + 1 >= d_.size()) return false;
        // The pointer's low 14 bits are the offset: 0xC0 0x10 gives 16.
        const std::size_t destino = (static_cast<std::size_t>(l & 0x3F) << 8) | d_[i + 1];
        // With a label at 12 and a pointer to 12 right after it, the piece began at 12, so the
        // pointer is refused instead of looping.
        if (destino >= inicioTramo) return false;
        // Only the first pointer fixes where reading resumes: its two bytes end the name in place,
        // and later jumps happen elsewhere.
        if (!saltado && avanzar) pos = i + 2;
        saltado = true;
        inicioTramo = destino;
        i = destino;
        continue;
      }
      if ((l & 0xC0) != 0) return false;  // the extended label types are not used
      if (l == 0) {
        if (!saltado && avanzar) pos = i + 1;
        return true;
      }
      largo += l + 1u;
      if (largo > kNombreMaximo || i + 1 + l > d_.size()) return false;
      n.emplace_back(reinterpret_cast<const char*>(d_.data() + i + 1), l);
      i += 1 + l;
    }
  }

  bool pregunta(Pregunta& p) {
    std::uint16_t clase = 0;
    if (!nombre(p.nombre) || !u16(p.tipo) || !u16(clase)) return false;
    // A class of 0x8001 is split into unicast = true and class 1.
    p.unicast = (clase & kBitAlto) != 0;
    p.clase = clase & ~kBitAlto;
    return true;
  }

  bool registro(Registro& r) {
    std::uint16_t clase = 0;
    std::uint16_t largo = 0;
    if (!nombre(r.nombre) || !u16(r.tipo) || !u16(clase) || !u32(r.ttl) || !u16(largo))
      return false;
    r.vaciarCache = (clase & kBitAlto) != 0;
    r.clase = clase & ~kBitAlto;
    // Checked before any copy, since the length comes from the datagram and the slices below rely
    // on it.
    if (pos_ + largo > d_.size()) return false;
    const std::size_t fin = pos_ + largo;
    r.datos.clear();
    // Names inside PTR and SRV data may be compressed: they are stored expanded.
    if (r.tipo == kPTR || r.tipo == kSRV) {
      std::size_t p = pos_;
      if (r.tipo == kSRV) {
        // Six fixed bytes (priority, weight and port) and at least the one-byte root name.
        if (largo < 7) return false;
        r.datos.assign(d_.begin() + static_cast<std::ptrdiff_t>(p),
                       d_.begin() + static_cast<std::ptrdiff_t>(p + 6));
        p += 6;
      }
      Nombre n;
      // nombreEn is bounded by the datagram, not by this record, so the name must be seen to end
      // exactly at `fin`: one that overruns the data or leaves bytes behind is refused.
      if (!nombreEn(p, n, true) || p != fin) return false;
      const auto c = codificar(n);
      r.datos.insert(r.datos.end(), c.begin(), c.end());
    } else {
      r.datos.assign(d_.begin() + static_cast<std::ptrdiff_t>(pos_),
                     d_.begin() + static_cast<std::ptrdiff_t>(fin));
    }
    pos_ = fin;
    return true;
  }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t pos_ = 0;
};

void poner16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
}

// The length is taken from `datos` as stored, so any name in it must already be in its
// uncompressed form.
void ponerRegistro(std::vector<std::uint8_t>& v, const Registro& r) {
  const auto n = codificar(r.nombre);
  v.insert(v.end(), n.begin(), n.end());
  poner16(v, r.tipo);
  poner16(v, static_cast<std::uint16_t>(r.clase | (r.vaciarCache ? kBitAlto : 0)));
  poner16(v, static_cast<std::uint16_t>(r.ttl >> 16));
  poner16(v, static_cast<std::uint16_t>(r.ttl & 0xFFFF));
  poner16(v, static_cast<std::uint16_t>(r.datos.size()));
  v.insert(v.end(), r.datos.begin(), r.datos.end());
}

}  // namespace

// Empty pieces are skipped, so "tpv.local." and "tpv..local" both give {"tpv", "local"}; an empty
// label would be encoded as the zero that ends a name.
Nombre nombre(std::string_view puntos) {
  Nombre n;
  std::size_t i = 0;
  while (i < puntos.size()) {
    const std::size_t fin = std::min(puntos.find('.', i), puntos.size());
    if (fin > i) n.emplace_back(puntos.substr(i, fin - i));
    i = fin + 1;
  }
  return n;
}

// Dots inside a label are not escaped, so passing the result to nombre() may split such a label in
// two.
std::string texto(const Nombre& n) {
  std::string r;
  for (const auto& l : n) {
    if (!r.empty()) r += '.';
    r += l;
  }
  return r;
}

// Bytes outside A-Z must match exactly, whatever the locale; accented letters in UTF-8 are not
// folded.
bool mismoNombre(const Nombre& a, const Nombre& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      if (minuscula(a[i][j]) != minuscula(b[i][j])) return false;
    }
  }
  return true;
}

// The length byte has six usable bits, hence the cut at 63: its top two bits mark pointers and
// extended types. An empty name gives the single zero byte of the root.
std::vector<std::uint8_t> codificar(const Nombre& n) {
  std::vector<std::uint8_t> v;
  for (const auto& l : n) {
    // Longer labels cannot be written; our own names never come near.
    const std::size_t largo = std::min<std::size_t>(l.size(), 63);
    v.push_back(static_cast<std::uint8_t>(largo));
    v.insert(v.end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(largo));
  }
  v.push_back(0);
  return v;
}

Resultado<Mensaje> leerMensaje(std::span<const std::uint8_t> datos) {
  const auto malo = [](std::string_view por) {
    return Error(fmt::format("mensaje DNS no válido: {}", por));
  };
  if (datos.size() > kTamanoMaximo) return malo("demasiado largo");
  Lector l(datos);
  Mensaje m;
  std::uint16_t nP = 0;
  std::uint16_t nR = 0;
  std::uint16_t nA = 0;
  std::uint16_t nAd = 0;
  if (!l.u16(m.id) || !l.u16(m.banderas) || !l.u16(nP) || !l.u16(nR) || !l.u16(nA) || !l.u16(nAd)) {
    return malo("cabecera corta");
  }
  // Each entry takes at least five bytes, so a count the datagram cannot hold ends the
  // reading at its end, before much is allocated.
  for (unsigned i = 0; i < nP; ++i) {
    Pregunta p;
    if (!l.pregunta(p)) return malo("pregunta cortada");
    m.preguntas.push_back(std::move(p));
  }
  // The three sections share one record layout and are told apart only by order and count, so they
  // must be read in the order of the header.
  const auto seccion = [&](unsigned n, std::vector<Registro>& destino) {
    for (unsigned i = 0; i < n; ++i) {
      Registro r;
      if (!l.registro(r)) return false;
      destino.push_back(std::move(r));
    }
    return true;
  };
  if (!seccion(nR, m.respuestas) || !seccion(nA, m.autoridad) || !seccion(nAd, m.adicionales)) {
    return malo("registro cortado");
  }
  // Bytes left after the last counted record are ignored.
  return m;
}

std::vector<std::uint8_t> escribirMensaje(const Mensaje& m) {
  std::vector<std::uint8_t> v;
  v.reserve(512);
  poner16(v, m.id);
  poner16(v, m.banderas);
  poner16(v, static_cast<std::uint16_t>(m.preguntas.size()));
  poner16(v, static_cast<std::uint16_t>(m.respuestas.size()));
  poner16(v, static_cast<std::uint16_t>(m.autoridad.size()));
  poner16(v, static_cast<std::uint16_t>(m.adicionales.size()));
  for (const auto& p : m.preguntas) {
    const auto n = codificar(p.nombre);
    v.insert(v.end(), n.begin(), n.end());
    poner16(v, p.tipo);
    poner16(v, static_cast<std::uint16_t>(p.clase | (p.unicast ? kBitAlto : 0)));
  }
  // Same order as the counts above; the reader assigns records to sections by it.
  for (const auto* s : {&m.respuestas, &m.autoridad, &m.adicionales}) {
    for (const auto& r : *s) ponerRegistro(v, r);
  }
  return v;
}

}  // namespace bv::mdns
