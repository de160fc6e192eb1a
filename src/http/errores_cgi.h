// What a FastCGI responder writes to STDERR, cut into lines for a log: each line without its
// end and at most kMaxLineaErrores bytes (a longer one comes in several), at most
// kMaxErrores bytes a request, then one line says how many more were left out. Lines go to
// the function given, one at a time, on the caller's thread; what it throws is dropped with
// the line, so that a failing log never fails the answer. One request's worth; no locks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace bv {

inline constexpr std::size_t kMaxLineaErrores = 2048;

class LineasDeErrores {
 public:
  explicit LineasDeErrores(std::function<void(std::string_view linea)> avisar)
      : avisar_(std::move(avisar)) {}
  // The next bytes of STDERR.
  void Dar(std::string_view trozo);
  // n bytes of STDERR that were never kept: counted in the last line.
  void Perdidos(std::size_t n) { perdidos_ += n; }
  // STDERR has ended: the last line without an end, and what was left out.
  void Fin();

 private:
  void avisar(std::string_view linea);

  std::function<void(std::string_view)> avisar_;
  std::string linea_;  // the line being read
  std::size_t dados_ = 0;
  std::size_t perdidos_ = 0;
};

}  // namespace bv
