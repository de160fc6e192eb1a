// The narrow getenv of the C runtime uses the ANSI code page; read the wide value instead.
#include <windows.h>

#include "base/ancho_windows.h"
#include "base/entorno.h"

namespace bv {

bool nombresSinMayusculas() { return true; }

std::vector<std::string> entornoDelProceso() {
  std::vector<std::string> r;
  wchar_t* bloque = GetEnvironmentStringsW();
  if (bloque == nullptr) return r;
  for (const wchar_t* e = bloque; *e != L'\0'; e += wcslen(e) + 1) r.push_back(estrecho(e));
  FreeEnvironmentStringsW(bloque);
  return r;
}

std::string variable(const char* nombre) {
  const std::wstring n = ancho(nombre);
  DWORD tam = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (tam == 0) return {};
  std::wstring valor(tam, L'\0');
  tam = GetEnvironmentVariableW(n.c_str(), valor.data(), tam);
  valor.resize(tam);
  return estrecho(valor);
}

}  // namespace bv
