#include <utility>

#include "backup/conversion_utf8.h"

namespace bv {

// On Windows libarchive converts UTF-8 names through the system's own UTF-8 code page,
// whatever the C locale: nothing to switch.
Resultado<ConversionUtf8> ConversionUtf8::Activar() { return ConversionUtf8(0, 0); }

ConversionUtf8::ConversionUtf8(ConversionUtf8&& otro) noexcept
    : nueva_(std::exchange(otro.nueva_, 0)), anterior_(std::exchange(otro.anterior_, 0)) {}

ConversionUtf8::~ConversionUtf8() = default;

}  // namespace bv
