/*
 * Fetches the system's text for an error code and trims its end, falling back to "error" and the
 * number when there is none.
 */
#include "base/mensaje_windows.h"

#include <windows.h>

#include "base/utf8.h"

namespace bv {

std::string mensajeDelSistema(unsigned long codigo) {
  wchar_t* texto = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  std::string mensaje = "error " + std::to_string(codigo);
  if (n > 0 && texto != nullptr) {
    std::u16string w(texto, texto + n);
    while (!w.empty() &&
           (w.back() == u'\n' || w.back() == u'\r' || w.back() == u'.' || w.back() == u' ')) {
      w.pop_back();
    }
    if (!w.empty()) mensaje = utf8De(w);
  }
  // FormatMessageW allocated this buffer itself, so it must be released with LocalFree, after w
  // has copied the text.
  if (texto != nullptr) LocalFree(texto);
  return mensaje;
}

}  // namespace bv
