/*
 * Implements the block-wise file reader and writer on Win32 handles, stored as integers so that
 * the shared class needs no Windows types. The value kNinguno marks an object without a handle;
 * moves leave it in the source, and closing checks for it, so a handle is closed once. Reads and
 * writes use the handle's own file position, which advances with each call and which rewinding
 * sets back to zero.
 */
#include <windows.h>

#include <utility>

#include "base/ancho_windows.h"
#include "base/mensaje_windows.h"
#include "cloud/fichero.h"

namespace bv {
namespace {

// The same value as INVALID_HANDLE_VALUE seen as an integer.
constexpr std::intptr_t kNinguno = -1;

Error fallo(std::string_view que, const std::string& ruta, DWORD codigo) {
  return Error(std::string(que) + " " + ruta + ": " + mensajeDelSistema(codigo));
}

HANDLE manejador(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Resets the handle after closing, so the destructor of an object already emptied does nothing.
void cerrar(std::intptr_t& h) {
  if (h != kNinguno) CloseHandle(manejador(h));
  h = kNinguno;
}

}  // namespace

Resultado<FicheroLectura> FicheroLectura::Abrir(const std::string& ruta) {
  // Others may go on writing or even delete the file while it is read: the shop keeps working.
  // Handles are not inherited unless asked for, so child processes never see this one.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallo("abrir", ruta, GetLastError());
  return FicheroLectura(reinterpret_cast<std::intptr_t>(h), ruta);
}

FicheroLectura::FicheroLectura(FicheroLectura&& otro) noexcept
    : h_(std::exchange(otro.h_, kNinguno)), ruta_(std::move(otro.ruta_)) {}

FicheroLectura& FicheroLectura::operator=(FicheroLectura&& otro) noexcept {
  // A self-move would otherwise close the handle and then keep it.
  if (this != &otro) {
    cerrar(h_);
    h_ = std::exchange(otro.h_, kNinguno);
    ruta_ = std::move(otro.ruta_);
  }
  return *this;
}

FicheroLectura::~FicheroLectura() { cerrar(h_); }

Resultado<DatosFichero> FicheroLectura::Datos() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(manejador(h_), &info)) {
    return fallo("consultar", ruta_, GetLastError());
  }
  DatosFichero d;
  // The disk test is needed as well as the folder bit, since pipes and character devices can also
  // be opened by name.
  d.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
              GetFileType(manejador(h_)) == FILE_TYPE_DISK;
  // The size comes in two 32-bit halves, and the high one must be widened before the shift: high 1
  // and low 5 make 4,294,967,301.
  d.tam = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // FILETIME counts 100 ns steps since 1601-01-01.
  const std::uint64_t t = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kDe1601A1970 = 11644473600LL;
  // A t of 116444736015000000 divides into 11644473601 s, which is second 1 of 1970, and the
  // remainder 5000000 becomes 500,000,000 ns.
  d.segundos = static_cast<std::int64_t>(t / 10000000ULL) - kDe1601A1970;
  d.nanos = static_cast<std::int64_t>(t % 10000000ULL) * 100;
  return d;
}

Resultado<size_t> FicheroLectura::Leer(void* destino, size_t n) {
  // ReadFile takes a 32-bit count, so a larger request is shortened and the caller simply gets
  // fewer bytes than it asked for. At the end of the file the call succeeds with 0.
  const DWORD pedir = n > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(n);
  DWORD leidos = 0;
  if (!ReadFile(manejador(h_), destino, pedir, &leidos, nullptr)) {
    return fallo("leer", ruta_, GetLastError());
  }
  return static_cast<size_t>(leidos);
}

Hecho FicheroLectura::Rebobinar() {
  LARGE_INTEGER cero{};
  if (!SetFilePointerEx(manejador(h_), cero, nullptr, FILE_BEGIN)) {
    return fallo("leer", ruta_, GetLastError());
  }
  return {};
}

// An existing file is emptied. While the handle is open, other programs may open the file for
// reading but not for writing or deletion.
Resultado<FicheroEscritura> FicheroEscritura::Crear(const std::string& ruta) {
  // The file sits in the user's own profile, which only the user can read.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallo("crear", ruta, GetLastError());
  return FicheroEscritura(reinterpret_cast<std::intptr_t>(h), ruta);
}

FicheroEscritura::FicheroEscritura(FicheroEscritura&& otro) noexcept
    : h_(std::exchange(otro.h_, kNinguno)), ruta_(std::move(otro.ruta_)) {}

FicheroEscritura& FicheroEscritura::operator=(FicheroEscritura&& otro) noexcept {
  if (this != &otro) {
    cerrar(h_);
    h_ = std::exchange(otro.h_, kNinguno);
    ruta_ = std::move(otro.ruta_);
  }
  return *this;
}

FicheroEscritura::~FicheroEscritura() { cerrar(h_); }

Hecho FicheroEscritura::Escribir(const void* datos, size_t n) {
  if (h_ == kNinguno) return Error("escribir " + ruta_ + ": el archivo ya está cerrado");
  const auto* p = static_cast<const char*>(datos);
  while (n > 0) {
    // Blocks beyond the cap go out in several calls: 3,000,000,000 bytes are sent as 2,147,483,647
    // and then 852,516,353.
    const DWORD pedir = n > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(n);
    DWORD escritos = 0;
    if (!WriteFile(manejador(h_), p, pedir, &escritos, nullptr)) {
      return fallo("escribir", ruta_, GetLastError());
    }
    p += escritos;
    n -= escritos;
  }
  return {};
}

// Closing again after the first call reports success. The handle is cleared before CloseHandle, so
// the destructor does not retry one that failed to close.
Hecho FicheroEscritura::Cerrar() {
  if (h_ == kNinguno) return {};
  HANDLE h = manejador(std::exchange(h_, kNinguno));
  if (!CloseHandle(h)) return fallo("escribir", ruta_, GetLastError());
  return {};
}

}  // namespace bv
