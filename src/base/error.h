// Error values. An `Error` carries a Spanish message and, when it wraps another error,
// that cause, so a caller can still recognise a specific error (a sentinel) however many
// prefixes were put in front of it. Errors are immutable values, cheap to copy (the cause
// is shared), and safe to pass between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace bv {

class Error {
 public:
  explicit Error(std::string mensaje);
  // The message is given whole (it normally embeds the cause's message); the cause is kept
  // so that `es` still finds it.
  Error(std::string mensaje, const Error& causa);

  // A sentinel: an error with an identity of its own, recognised by `es` through copies and
  // wrappings. Create each sentinel once (a function-local static) and hand out copies.
  static Error Centinela(std::string mensaje);

  const std::string& Mensaje() const { return mensaje_; }
  // The wrapped cause, or null.
  const Error* Causa() const { return causa_.get(); }

 private:
  friend bool es(const Error& err, const Error& objetivo);

  std::string mensaje_;
  std::shared_ptr<const Error> causa_;
  // Shared by a sentinel and all its copies; null for ordinary errors.
  std::shared_ptr<const int> identidad_;
};

// "prefijo: <message of causa>", keeping causa recognisable.
Error envolver(std::string_view prefijo, const Error& causa);

// True when err, or any cause it wraps, is the sentinel objetivo (or a copy of it).
bool es(const Error& err, const Error& objetivo);

// The text of a C library error number (errno): in Spanish for the ones a shop can act on
// (a full disk), else the system's own words.
std::string textoDelSistema(int codigo);
inline constexpr const char* kSinEspacio = "no queda espacio en el disco";

}  // namespace bv
