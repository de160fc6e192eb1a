// Base64 in the two alphabets the program meets: standard ("+", "/", with "=" padding) for
// tickets and URL-safe ("-", "_", unpadded) for connection codes. Strict decoding: any byte
// outside the alphabet, or a wrong length or padding, is an error naming the byte. Pure.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

enum class Base64 {
  Estandar,       // "+/" with "=" padding required
  UrlSinRelleno,  // "-_" with no padding at all
};

std::string codificarBase64(std::string_view datos, Base64 forma);
Resultado<std::string> decodificarBase64(std::string_view texto, Base64 forma);

}  // namespace bv
