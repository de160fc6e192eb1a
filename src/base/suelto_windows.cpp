// Windows has no sessions to leave: a process started without a console and without
// inherited handles already lives on by itself.
#include <windows.h>

#include "base/entorno.h"
#include "base/suelto.h"
#include "base/utf8.h"

namespace bv {
namespace {

// Quoting for CommandLineToArgvW: backslashes only matter in front of a quote.
void anadirArgumento(std::u16string& linea, std::string_view arg) {
  const std::u16string a = utf16De(arg);
  if (!linea.empty()) linea.push_back(u' ');
  if (!a.empty() && a.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
    linea += a;
    return;
  }
  linea.push_back(u'"');
  size_t barras = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      ++barras;
      continue;
    }
    if (c == u'"') linea.append(barras * 2 + 1, u'\\');
    else linea.append(barras, u'\\');
    barras = 0;
    linea.push_back(c);
  }
  linea.append(barras * 2, u'\\');
  linea.push_back(u'"');
}

std::wstring ancho(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::string buscarPrograma(const std::string& nombre) {
  if (nombre.empty()) return {};
  const std::wstring n = ancho(utf16De(nombre));
  wchar_t encontrado[32768];
  const DWORD largo = SearchPathW(nullptr, n.c_str(), L".exe", 32768, encontrado, nullptr);
  if (largo == 0 || largo >= 32768) return {};
  return utf8De(std::u16string(encontrado, encontrado + largo));
}

Hecho lanzarSuelto(const std::string& programa, const std::vector<std::string>& args) {
  const std::string ruta = buscarPrograma(programa);
  if (ruta.empty()) return Error("no se encuentra el programa " + programa);
  std::u16string linea;
  anadirArgumento(linea, ruta);
  for (const auto& a : args) anadirArgumento(linea, a);
  std::wstring comando = ancho(linea);
  const std::wstring aplicacion = ancho(utf16De(ruta));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(aplicacion.c_str(), comando.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    return Error("no se puede lanzar " + programa + ": error " + std::to_string(GetLastError()));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace bv
