// Windows has no sessions to leave: a process started without a console and without
// inherited handles already lives on by itself.
#include <windows.h>

#include "base/ancho_windows.h"
#include "base/linea_windows.h"
#include "base/mensaje_windows.h"
#include "base/suelto.h"

namespace bv {

std::string buscarPrograma(const std::string& nombre) {
  if (nombre.empty()) return {};
  const std::wstring n = ancho(nombre);
  wchar_t encontrado[32768];
  // The .exe is added only when the name has no extension of its own.
  const DWORD largo = SearchPathW(nullptr, n.c_str(), L".exe", 32768, encontrado, nullptr);
  // When the buffer is too small the result is the size needed, not a length written, so
  // encontrado must not be read.
  if (largo == 0 || largo >= 32768) return {};
  return estrecho(std::wstring_view(encontrado, largo));
}

namespace {

// The program started detached; the handle of its process, for the caller to close.
Resultado<HANDLE> crear(const std::string& programa, const std::vector<std::string>& args) {
  const std::string ruta = buscarPrograma(programa);
  if (ruta.empty()) return Error("no se encuentra el programa " + programa);
  std::wstring comando = lineaDeOrdenes(ruta, args);
  const std::wstring aplicacion = ancho(ruta);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(aplicacion.c_str(), comando.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    return Error("no se puede lanzar " + programa + ": " + mensajeDelSistema(GetLastError()));
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

class SueltoWindows final : public Suelto {
 public:
  explicit SueltoWindows(HANDLE proceso) : proceso_(proceso) {}
  ~SueltoWindows() override { CloseHandle(proceso_); }
  SueltoWindows(const SueltoWindows&) = delete;
  SueltoWindows& operator=(const SueltoWindows&) = delete;
  bool Vive() override {
    if (estado_ >= 0) return false;
    if (WaitForSingleObject(proceso_, 0) != WAIT_OBJECT_0) return true;
    DWORD codigo = 255;
    GetExitCodeProcess(proceso_, &codigo);
    estado_ = static_cast<int>(codigo & 0x7fffffff);
    return false;
  }
  int Estado() const override { return estado_; }
  void PedirParada() override { Matar(); }
  void Matar() override {
    if (estado_ < 0) TerminateProcess(proceso_, 1);
  }

 private:
  const HANDLE proceso_;
  int estado_ = -1;
};

}  // namespace

Hecho lanzarSuelto(const std::string& programa, const std::vector<std::string>& args) {
  auto h = crear(programa, args);
  if (!h) return h.error();
  CloseHandle(*h);
  return {};
}

Resultado<std::unique_ptr<Suelto>> lanzarVigilado(const std::string& programa,
                                                  const std::vector<std::string>& args) {
  auto h = crear(programa, args);
  if (!h) return h.error();
  return std::unique_ptr<Suelto>(std::make_unique<SueltoWindows>(*h));
}

}  // namespace bv
