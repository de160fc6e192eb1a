// Query strings and URL-encoded form bodies, and the round trip of what they decode to.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/formulario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  const auto pares = bv::decodificarFormulario(texto);
  (void)bv::desescaparFormulario(texto);
  // What was decoded encodes back to a form that decodes to the same pairs.
  bv::Formulario campos;
  for (const auto& [k, v] : pares) campos[k] = v;
  const auto otra = bv::decodificarFormulario(bv::codificarFormulario(campos));
  bv::Formulario vuelta;
  for (const auto& [k, v] : otra) vuelta[k] = v;
  if (vuelta != campos) __builtin_trap();
  return 0;
}
