// libarchive turns UTF-8 entry names into the archive's header charset through the C
// library's character conversion, which follows the locale: under the default "C" locale a
// name like "Menú.pdf" cannot be written. This scope gives the calling thread a UTF-8
// character type until it ends (only that thread: the process locale is never touched, so
// other threads are unaffected). Create and destroy on the same thread.
#pragma once

#include <cstdint>

#include "base/resultado.h"

namespace bv {

class ConversionUtf8 {
 public:
  static Resultado<ConversionUtf8> Activar();
  ConversionUtf8(ConversionUtf8&& otro) noexcept;
  ConversionUtf8& operator=(ConversionUtf8&&) = delete;
  ConversionUtf8(const ConversionUtf8&) = delete;
  ConversionUtf8& operator=(const ConversionUtf8&) = delete;
  ~ConversionUtf8();  // the thread's previous locale again

 private:
  ConversionUtf8(std::uintptr_t nueva, std::uintptr_t anterior)
      : nueva_(nueva), anterior_(anterior) {}
  std::uintptr_t nueva_;
  std::uintptr_t anterior_;
};

}  // namespace bv
