// Windows files carry no permission bits beyond read-only; the bits given are not looked at.
#include <windows.h>

#include "base/ancho_windows.h"
#include "base/mensaje_windows.h"
#include "package/archivo.h"

namespace bv {
namespace {

// Not constexpr, unlike the POSIX one: a reinterpret_cast is not allowed in a constant expression.
const std::intptr_t kNinguno = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

// The code comes as an argument so that a caller can take it before a cleanup call changes the
// thread's last error.
Error fallo(std::string_view que, const std::string& ruta, DWORD codigo) {
  return Error(std::string(que) + " " + ruta + ": " + mensajeDelSistema(codigo));
}

HANDLE manejador(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Resultado<Lectura> Lectura::Abrir(const std::string& ruta) {
  // Shared for reading and deleting: the running executable is one of the files read.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallo("abrir", ruta, GetLastError());
  LARGE_INTEGER tamano{};
  if (!GetFileSizeEx(h, &tamano)) {
    // Read before CloseHandle, which may replace it.
    const DWORD e = GetLastError();
    CloseHandle(h);
    return fallo("abrir", ruta, e);
  }
  return Lectura(reinterpret_cast<std::intptr_t>(h), static_cast<std::uint64_t>(tamano.QuadPart), ruta);
}

Lectura::Lectura(Lectura&& otro) noexcept
    : h_(otro.h_), tamano_(otro.tamano_), ruta_(std::move(otro.ruta_)) {
  // Two objects holding the same handle would both close it; the source is left owning nothing.
  otro.h_ = kNinguno;
}

Lectura& Lectura::operator=(Lectura&& otro) noexcept {
  if (this != &otro) {
    // The handle held until now is closed first, or it would leak when h_ is overwritten.
    cerrar();
    h_ = otro.h_;
    tamano_ = otro.tamano_;
    ruta_ = std::move(otro.ruta_);
    otro.h_ = kNinguno;
  }
  return *this;
}

Lectura::~Lectura() { cerrar(); }

void Lectura::cerrar() {
  if (h_ != kNinguno) CloseHandle(manejador(h_));
  h_ = kNinguno;
}

Resultado<size_t> Lectura::Leer(void* destino, size_t n, std::uint64_t desde) {
  // On a handle opened without FILE_FLAG_OVERLAPPED the call still blocks, and this structure only
  // supplies the offset, in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  OVERLAPPED donde{};
  donde.Offset = static_cast<DWORD>(desde & 0xffffffffu);
  donde.OffsetHigh = static_cast<DWORD>(desde >> 32);
  // ReadFile counts in 32 bits, so one call asks for 1 GiB at most. A larger n gives a short read,
  // not an error.
  const DWORD pedir = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD leidos = 0;
  if (!ReadFile(manejador(h_), destino, pedir, &leidos, &donde)) {
    const DWORD e = GetLastError();
    // Reading at or past the end with an explicit offset fails with this code; it is turned into
    // the 0 that callers take as the end.
    if (e == ERROR_HANDLE_EOF) return size_t{0};
    return fallo("leer", ruta_, e);
  }
  return static_cast<size_t>(leidos);
}

Resultado<Escritura> Escritura::Crear(const std::string& ruta, unsigned /*permisos*/) {
  // Share mode 0 keeps others from opening the file while it is being written; CREATE_ALWAYS
  // empties an existing one.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallo("crear", ruta, GetLastError());
  return Escritura(reinterpret_cast<std::intptr_t>(h), ruta);
}

Escritura::Escritura(Escritura&& otro) noexcept : h_(otro.h_), ruta_(std::move(otro.ruta_)) {
  otro.h_ = kNinguno;
}

Escritura& Escritura::operator=(Escritura&& otro) noexcept {
  if (this != &otro) {
    if (h_ != kNinguno) CloseHandle(manejador(h_));
    h_ = otro.h_;
    ruta_ = std::move(otro.ruta_);
    otro.h_ = kNinguno;
  }
  return *this;
}

Escritura::~Escritura() {
  if (h_ != kNinguno) CloseHandle(manejador(h_));
}

Hecho Escritura::Escribir(std::string_view datos) {
  while (!datos.empty()) {
    // Larger data goes in pieces: 2.5 GiB takes writes of 1, 1 and 0.5 GiB when each is taken
    // whole.
    const DWORD pedir = datos.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(datos.size());
    DWORD escritos = 0;
    if (!WriteFile(manejador(h_), datos.data(), pedir, &escritos, nullptr)) {
      return fallo("escribir", ruta_, GetLastError());
    }
    // A write that takes nothing would never finish.
    if (escritos == 0) return Error("escribir " + ruta_ + ": no se ha escrito nada");
    datos.remove_prefix(escritos);
  }
  return {};
}

Hecho Escritura::Cerrar() {
  HANDLE h = manejador(h_);
  // Cleared first, so that the destructor does not close the handle a second time.
  h_ = kNinguno;
  if (!CloseHandle(h)) return fallo("escribir", ruta_, GetLastError());
  return {};
}

}  // namespace bv
