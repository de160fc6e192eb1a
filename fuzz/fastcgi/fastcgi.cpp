// What php-cgi sends back to the front door: FastCGI records read in pieces of every size,
// their STDOUT through the CGI head reader, and the head reader on its own. The first byte
// picks the size of the pieces, so one input is read split in many ways.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cabecera_cgi.h"
#include "http/fastcgi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  const std::size_t paso = datos[0] % 64 + 1;
  const std::string_view entrada(reinterpret_cast<const char*>(datos + 1), n - 1);

  bv::fastcgi::Lector lector(1);
  bv::LectorCabeceraCgi cabecera(4096);
  std::size_t salida = 0, errores = 0, cuerpo = 0;
  const bv::fastcgi::Receptor receptor{[&](std::string_view t) -> bv::Hecho {
                                         salida += t.size();
                                         if (cabecera.Completa()) {
                                           cuerpo += t.size();
                                           return {};
                                         }
                                         auto resto = cabecera.Dar(t);
                                         if (!resto) return resto.error();
                                         if (*resto) cuerpo += (*resto)->size();
                                         return {};
                                       },
                                       [&](std::string_view t) -> bv::Hecho {
                                         errores += t.size();
                                         return {};
                                       }};
  for (std::size_t i = 0; i < entrada.size(); i += paso) {
    if (!lector.Dar(entrada.substr(i, paso), receptor)) break;
  }
  // Content handed out is never more than came in, nor is the body more than STDOUT.
  if (salida + errores > entrada.size() || cuerpo > salida) __builtin_trap();
  if (lector.Terminado() && salida + errores + 16 > entrada.size()) __builtin_trap();

  bv::LectorCabeceraCgi sola(4096);
  for (std::size_t i = 0; i < entrada.size() && !sola.Completa(); i += paso) {
    auto resto = sola.Dar(entrada.substr(i, paso));
    if (!resto) break;
    if (*resto && (*resto)->size() > paso) __builtin_trap();
  }
  if (sola.Completa()) {
    const unsigned estado = sola.cabeceras().result_int();
    if (estado < 100 || estado > 999) __builtin_trap();
  }
  return 0;
}
