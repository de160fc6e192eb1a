// The narrow getenv of the C runtime uses the ANSI code page; read the wide value instead.
#include <windows.h>

#include "base/entorno.h"
#include "base/utf8.h"

namespace bv {

std::string variable(const char* nombre) {
  const std::u16string n16 = utf16De(nombre);
  const std::wstring n(n16.begin(), n16.end());
  DWORD tam = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (tam == 0) return {};
  std::wstring valor(tam, L'\0');
  tam = GetEnvironmentVariableW(n.c_str(), valor.data(), tam);
  valor.resize(tam);
  return utf8De(std::u16string(valor.begin(), valor.end()));
}

}  // namespace bv
