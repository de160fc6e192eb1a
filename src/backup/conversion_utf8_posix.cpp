#include <locale.h>

#include <utility>

#include "backup/conversion_utf8.h"

namespace bv {

Resultado<ConversionUtf8> ConversionUtf8::Activar() {
  locale_t nueva = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (nueva == static_cast<locale_t>(nullptr)) {
    return Error(
        "no se puede preparar la conversión de nombres a UTF-8 (falta la configuración regional "
        "C.UTF-8)");
  }
  locale_t anterior = ::uselocale(nueva);
  return ConversionUtf8(reinterpret_cast<std::uintptr_t>(nueva),
                        reinterpret_cast<std::uintptr_t>(anterior));
}

ConversionUtf8::ConversionUtf8(ConversionUtf8&& otro) noexcept
    : nueva_(std::exchange(otro.nueva_, 0)), anterior_(std::exchange(otro.anterior_, 0)) {}

ConversionUtf8::~ConversionUtf8() {
  // Zero marks a moved-from object.
  if (nueva_ == 0) return;
  ::uselocale(reinterpret_cast<locale_t>(anterior_));
  ::freelocale(reinterpret_cast<locale_t>(nueva_));
}

}  // namespace bv
