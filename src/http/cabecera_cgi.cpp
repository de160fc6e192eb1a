/*
 * Cuts the incoming bytes into lines, and turns each into a header field or the status until a
 * blank line closes the head. Dar joins pieces in linea_ and hands whole lines to linea, or the
 * blank one to terminar, which fills in a status if none came. Any error is final, and so is
 * completion: later calls to Dar are refused.
 */
#include "http/cabecera_cgi.h"

#include <cstring>

#include "base/texto.h"

namespace bv {

namespace {

// A header name's characters (a token).
bool caracterDeNombre(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's own terminator, so NUL has to be excluded apart.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// A value may hold tabs and anything from space up, but no other control character: a CR or
// NUL in a value could end the header early in whatever reads it next.
bool valorValido(std::string_view v) {
  for (char c : v) {
    // Where char is signed, bytes from 0x80 up would be negative and look like control characters;
    // the cast lets UTF-8 text such as "Mío" through.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

boost::beast::string_view beast(std::string_view s) { return {s.data(), s.size()}; }

// Takes off spaces and tabs alone, so a CR inside the line's end is left for valorValido to
// refuse. A value of nothing but blanks becomes empty.
std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, independent of the locale: "status" matches "Status".
bool mismoNombre(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto bajo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (bajo(a[i]) != bajo(b[i])) return false;
  }
  return true;
}

}  // namespace

Resultado<std::optional<std::string_view>> LectorCabeceraCgi::Dar(std::string_view bytes) {
  if (roto_ || completa_) return Error("cabecera CGI: ya terminada");
  while (!bytes.empty()) {
    const std::size_t fin = bytes.find('\n');
    const std::size_t n = fin == std::string_view::npos ? bytes.size() : fin + 1;
    // Checked before anything is stored, so linea_ never outgrows the limit. The count includes
    // line ends, and body bytes after the blank line are never counted.
    if (usados_ + n > max_) {
      roto_ = true;
      return Error("cabecera CGI: demasiado larga");
    }
    usados_ += n;
    if (fin == std::string_view::npos) {
      linea_.append(bytes);
      return std::optional<std::string_view>{};
    }
    linea_.append(bytes.substr(0, fin));
    bytes.remove_prefix(n);
    std::string_view l = linea_;
    // Done on the joined line, since the CR and its LF may arrive in different pieces.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // l looks into linea_, so the clearing must wait until the line has been handled.
    Hecho h = l.empty() ? terminar() : linea(l);
    linea_.clear();
    if (!h) {
      roto_ = true;
      return h.error();
    }
    if (completa_) return std::optional<std::string_view>{bytes};
  }
  return std::optional<std::string_view>{};
}

Hecho LectorCabeceraCgi::linea(std::string_view l) {
  const std::size_t dos = l.find(':');
  // A continued line is refused as well: without a colon here, or with one by the leading blank in
  // its name.
  if (dos == std::string_view::npos || dos == 0) return Error("cabecera CGI: línea sin nombre");
  const std::string_view nombre = l.substr(0, dos);
  for (char c : nombre) {
    if (!caracterDeNombre(c)) return Error("cabecera CGI: nombre no válido");
  }
  const std::string_view valor = recortar(l.substr(dos + 1));
  if (!valorValido(valor)) return Error("cabecera CGI: valor no válido");
  if (mismoNombre(nombre, "Status")) {
    if (conEstado_) return Error("cabecera CGI: dos Status");
    unsigned codigo = 0;
    // Exactly three characters, then the end or a space: "2000 OK" fails at its fourth character
    // and "099 x" for being under 100. The sizes are tested first, so valor[3] exists when it is
    // read.
    if (valor.size() < 3 || (valor.size() > 3 && valor[3] != ' ') ||
        !leerNumero(valor.substr(0, 3), codigo) || codigo < 100) {
      return Error("cabecera CGI: Status no válido");
    }
    conEstado_ = true;
    cabeceras_.result(codigo);
    // "404 Not Found" gives "Not Found". An empty reason makes Beast answer with its standard text
    // for the code.
    const std::string_view razon =
        valor.size() > 3 ? recortar(valor.substr(4)) : std::string_view{};
    cabeceras_.reason(beast(razon));
    return {};
  }
  // insert, unlike set, keeps earlier fields of the same name, which repeated Set-Cookie lines
  // need.
  cabeceras_.insert(beast(nombre), beast(valor));
  return {};
}

Hecho LectorCabeceraCgi::terminar() {
  completa_ = true;
  cabeceras_.version(11);
  // Left to the end because Status may come after Location, and must then win over the 302.
  if (!conEstado_) {
    cabeceras_.result(cabeceras_.find(http::field::location) != cabeceras_.end()
                          ? http::status::found
                          : http::status::ok);
  }
  return {};
}

}  // namespace bv
