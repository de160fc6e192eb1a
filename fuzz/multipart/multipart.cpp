// multipart/form-data bodies. The first line of the input is the Content-Type header's
// value (its boundary), the rest the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  std::string_view texto(reinterpret_cast<const char*>(datos), n);
  const auto fin = texto.find('\n');
  const std::string_view tipo = texto.substr(0, fin);
  const std::string_view cuerpo =
      fin == std::string_view::npos ? std::string_view() : texto.substr(fin + 1);
  (void)bv::camposMultipart(cuerpo, bv::fronteraMultipart(tipo));
  return 0;
}
