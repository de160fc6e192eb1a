// No counterpart of sendfile is wired in here (TransmitFile would need the server's
// completion port): the server reads and writes instead, which for web assets costs little.
#include <algorithm>

#include <winsock2.h>
#include <windows.h>

#include "base/ancho_windows.h"
#include "base/mensaje_windows.h"
#include "http/archivo_envio.h"

namespace bv {
namespace {

// The mark of an object without a handle. Here it is INVALID_HANDLE_VALUE, so the tests below
// compare with it instead of looking at the sign.
const std::intptr_t kNinguno = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

// The object keeps its handle as an integer; this gives it back the type the system calls take.
HANDLE manejador(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// FILETIME counts 100 ns steps from 1601.
std::uint64_t pasos(const FILETIME& f) {
  // Widened before the shift, since moving a 32-bit value by 32 places is undefined. High 1 and
  // low 5 give 4294967301.
  return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

std::time_t segundosUnix(const FILETIME& f) {
  // Ten million steps make a second, and 11644473600 seconds lie between 1601 and 1970:
  // 116444736000000000 steps give 0. The fraction of a second is lost here, so SigueIgual compares
  // the full steps instead.
  return static_cast<std::time_t>(pasos(f) / 10000000ULL) - 11644473600LL;
}

std::uint64_t tamanoDe(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace

Resultado<ArchivoEnvio> ArchivoEnvio::Abrir(const std::string& ruta) {
  // Shared for writing and deleting too: the application may replace an asset while a
  // tablet downloads it.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with this value, not with null.
  if (h == INVALID_HANDLE_VALUE)
    return Error("abrir " + ruta + ": " + mensajeDelSistema(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  // The facts come from the open handle, so they describe this file whatever happens to its name.
  // The file type check turns away pipes and devices, which can also be opened by a path.
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
    // Closed by hand because no ArchivoEnvio owns the handle until the return below.
    CloseHandle(h);
    return Error("abrir " + ruta + ": no es un archivo");
  }
  // The mark is in steps of 100 ns, and is only ever compared for equality with another taken the
  // same way.
  return ArchivoEnvio(reinterpret_cast<std::intptr_t>(h), tamanoDe(info),
                      segundosUnix(info.ftLastWriteTime),
                      static_cast<std::int64_t>(pasos(info.ftLastWriteTime)));
}

// Two queries are needed, as the pending deletion is reported only by FILE_STANDARD_INFO. If
// either fails, the file counts as changed.
bool ArchivoEnvio::SigueIgual() const {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_STANDARD_INFO estandar{};
  // A file deleted while open (shared for deleting) keeps its name until the last handle
  // closes, only marked as pending deletion.
  return GetFileInformationByHandle(manejador(h_), &info) &&
         GetFileInformationByHandleEx(manejador(h_), FileStandardInfo, &estandar,
                                      sizeof estandar) &&
         !estandar.DeletePending && info.nNumberOfLinks > 0 && tamanoDe(info) == tamano_ &&
         static_cast<std::int64_t>(pasos(info.ftLastWriteTime)) == marca_;
}

ArchivoEnvio::~ArchivoEnvio() {
  // CloseHandle runs once per handle, because both moves leave kNinguno in the source.
  if (h_ != kNinguno) CloseHandle(manejador(h_));
}

ArchivoEnvio::ArchivoEnvio(ArchivoEnvio&& otro) noexcept
    : h_(otro.h_), tamano_(otro.tamano_), modificado_(otro.modificado_), marca_(otro.marca_) {
  otro.h_ = kNinguno;
}

ArchivoEnvio& ArchivoEnvio::operator=(ArchivoEnvio&& otro) noexcept {
  // Without this test a self-assignment would close the handle and lose it.
  if (this != &otro) {
    if (h_ != kNinguno) CloseHandle(manejador(h_));
    h_ = otro.h_;
    tamano_ = otro.tamano_;
    modificado_ = otro.modificado_;
    marca_ = otro.marca_;
    otro.h_ = kNinguno;
  }
  return *this;
}

Resultado<std::size_t> ArchivoEnvio::LeerEn(std::uint64_t desde, char* destino,
                                            std::size_t max) const {
  // The offset travels with the call, so a read does not depend on where the previous one ended.
  OVERLAPPED en{};
  // An offset of 4294967301 is split into Offset 5 and OffsetHigh 1.
  en.Offset = static_cast<DWORD>(desde & 0xffffffffULL);
  en.OffsetHigh = static_cast<DWORD>(desde >> 32);
  DWORD leidos = 0;
  // ReadFile counts in 32 bits. The cap is applied before the cast, or a max of exactly 4 GiB
  // would turn into a request for 0 bytes. A larger request comes back short, and the caller goes
  // on from there.
  const DWORD pedir = static_cast<DWORD>(std::min<std::size_t>(max, 1u << 30));
  if (!ReadFile(manejador(h_), destino, pedir, &leidos, &en)) {
    const DWORD e = GetLastError();
    // A read with an explicit offset at or past the end fails with this code; it becomes 0 bytes,
    // as pread answers on Linux.
    if (e == ERROR_HANDLE_EOF) return std::size_t{0};
    return Error("leer: " + mensajeDelSistema(e));
  }
  return static_cast<std::size_t>(leidos);
}

std::optional<Resultado<std::size_t>> ArchivoEnvio::EnviarA(std::intptr_t, std::uint64_t,
                                                            std::size_t) const {
  // An empty optional says that this way of sending does not exist here, unlike a result of 0,
  // which says that the socket is full for now.
  return std::nullopt;
}

std::optional<Resultado<std::size_t>> ArchivoEnvio::EnviarSinEsperar(std::intptr_t,
                                                                     std::string_view,
                                                                     std::string_view, bool) {
  // Nothing has been sent when this returns, so the caller still has both parts to write itself.
  return std::nullopt;
}

}  // namespace bv
