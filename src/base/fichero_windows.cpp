// Windows files carry no permission bits beyond read-only; the bits given are not looked at.
// Handles are created not inheritable, so child processes never see one unless handed it.
#include <windows.h>

#include <utility>

#include "base/ancho_windows.h"
#include "base/fichero.h"
#include "base/mensaje_windows.h"

namespace bv {
namespace {

HANDLE manejador(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t entero(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// ReadFile and WriteFile take a DWORD; a gigabyte at a time stays far from its end.
constexpr size_t kMaxPorLlamada = 0x40000000;
DWORD porLlamada(size_t n) { return static_cast<DWORD>(n > kMaxPorLlamada ? kMaxPorLlamada : n); }

}  // namespace

Error ErrorDeArchivo(std::string_view que, const std::string& ruta, unsigned long codigo) {
  std::string mensaje = std::string(que) + " " + ruta + ": " + mensajeDelSistema(codigo);
  if (codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND) {
    return Error(std::move(mensaje), NoExiste());
  }
  return Error(std::move(mensaje));
}

Resultado<Fichero> Fichero::Abrir(const std::string& ruta) {
  // Others may go on writing, or even delete the file, while it is read (the running
  // executable is one of the files read): the shop keeps working.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrorDeArchivo("abrir", ruta, GetLastError());
  return Fichero(entero(h), true, ruta);
}

Resultado<Fichero> Fichero::Crear(const std::string& ruta, unsigned /*permisos*/) {
  // Removable while open, as on POSIX: a write given up (or cut short by a power cut in the
  // tests) takes its file away even before its handle is closed.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrorDeArchivo("crear", ruta, GetLastError());
  return Fichero(entero(h), true, ruta);
}

Resultado<Fichero> Fichero::Anexar(const std::string& ruta, unsigned /*permisos*/) {
  // FILE_APPEND_DATA alone: every write lands at the end, as O_APPEND does.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrorDeArchivo("abrir", ruta, GetLastError());
  return Fichero(entero(h), true, ruta);
}

Hecho Fichero::Renombrar(const std::string& de, const std::string& a) {
  // WRITE_THROUGH: the call returns once the new name is on the disk, which is what a
  // folder sync does on POSIX. Replacing is for files only: a folder takes a free name.
  const std::wstring origen = ancho(de);
  const DWORD atributos = GetFileAttributesW(origen.c_str());
  DWORD modo = MOVEFILE_WRITE_THROUGH;
  if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    modo |= MOVEFILE_REPLACE_EXISTING;
  }
  const std::wstring destino = ancho(a);
  // The target may be open for a moment elsewhere (a reader of ours, another writer's
  // replace, an antivirus): Windows then refuses the replace for as long. Retried for about
  // a second before it counts as a failure.
  constexpr int kIntentos = 50;
  for (int i = 1;; ++i) {
    if (MoveFileExW(origen.c_str(), destino.c_str(), modo)) return {};
    const DWORD e = GetLastError();
    if (i == kIntentos || (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION)) {
      return ErrorDeArchivo("mover " + de + " a", a, e);
    }
    Sleep(20);
  }
}

// Names are made durable by Renombrar's write-through; Windows has no folder handle to flush.
Hecho Fichero::SincronizarCarpeta(const std::string& /*carpeta*/) { return {}; }

Resultado<bool> Fichero::CrearCarpeta(const std::string& ruta, unsigned /*permisos*/) {
  if (CreateDirectoryW(ancho(ruta).c_str(), nullptr)) return true;
  const DWORD codigo = GetLastError();
  if (codigo == ERROR_ALREADY_EXISTS) return false;
  return ErrorDeArchivo("crear", ruta, codigo);
}

Fichero Fichero::ErrorEstandar() {
  return Fichero(entero(GetStdHandle(STD_ERROR_HANDLE)), false, "stderr");
}

void Fichero::cerrar() {
  if (propio_) CloseHandle(manejador(h_));
  propio_ = false;
  h_ = kNinguno;
}

Resultado<size_t> Fichero::Leer(void* destino, size_t n) {
  DWORD leidos = 0;
  if (!ReadFile(manejador(h_), destino, porLlamada(n), &leidos, nullptr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return size_t{0};
    return ErrorDeArchivo("leer", ruta_, e);
  }
  return static_cast<size_t>(leidos);
}

Resultado<size_t> Fichero::LeerEn(void* destino, size_t n, std::uint64_t desde) {
  // A read at an offset on a synchronous handle moves its position too: put it back, so that
  // `Leer` goes on where it was, as pread leaves it on POSIX.
  const LARGE_INTEGER nada{};
  LARGE_INTEGER posicion{};
  if (!SetFilePointerEx(manejador(h_), nada, &posicion, FILE_CURRENT)) {
    return ErrorDeArchivo("leer", ruta_, GetLastError());
  }
  OVERLAPPED donde{};
  donde.Offset = static_cast<DWORD>(desde & 0xffffffffu);
  donde.OffsetHigh = static_cast<DWORD>(desde >> 32);
  DWORD leidos = 0;
  const bool bien = ReadFile(manejador(h_), destino, porLlamada(n), &leidos, &donde);
  const DWORD e = bien ? ERROR_SUCCESS : GetLastError();
  SetFilePointerEx(manejador(h_), posicion, nullptr, FILE_BEGIN);
  if (!bien) {
    if (e == ERROR_HANDLE_EOF) return size_t{0};
    return ErrorDeArchivo("leer", ruta_, e);
  }
  return static_cast<size_t>(leidos);
}

Hecho Fichero::Rebobinar() {
  LARGE_INTEGER cero{};
  if (!SetFilePointerEx(manejador(h_), cero, nullptr, FILE_BEGIN)) {
    return ErrorDeArchivo("leer", ruta_, GetLastError());
  }
  return {};
}

Hecho Fichero::Escribir(std::string_view datos) {
  HANDLE h = manejador(h_);
  if (!Abierto()) return Error("escribir " + ruta_ + ": el archivo ya está cerrado");
  if (h == nullptr) return Error("escribir " + ruta_ + ": sin salida");
  while (!datos.empty()) {
    DWORD escritos = 0;
    if (!WriteFile(h, datos.data(), porLlamada(datos.size()), &escritos, nullptr)) {
      return ErrorDeArchivo("escribir", ruta_, GetLastError());
    }
    // A write that takes nothing would never finish.
    if (escritos == 0) return Error("escribir " + ruta_ + ": no se ha escrito nada");
    datos.remove_prefix(escritos);
  }
  return {};
}

Hecho Fichero::FijarPermisos(unsigned /*permisos*/) { return {}; }

Hecho Fichero::Sincronizar() {
  if (!FlushFileBuffers(manejador(h_))) return ErrorDeArchivo("escribir", ruta_, GetLastError());
  return {};
}

Hecho Fichero::Cerrar() {
  HANDLE h = manejador(std::exchange(h_, kNinguno));
  if (!std::exchange(propio_, false)) return {};
  if (!CloseHandle(h)) return ErrorDeArchivo("escribir", ruta_, GetLastError());
  return {};
}

Resultado<DatosFichero> Fichero::Datos() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(manejador(h_), &info)) {
    return ErrorDeArchivo("consultar", ruta_, GetLastError());
  }
  DatosFichero d;
  d.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
              GetFileType(manejador(h_)) == FILE_TYPE_DISK;
  d.tam = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // FILETIME counts 100 ns steps since 1601-01-01.
  const std::uint64_t t = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kDe1601A1970 = 11644473600LL;
  d.segundos = static_cast<std::int64_t>(t / 10000000ULL) - kDe1601A1970;
  d.nanos = static_cast<std::int64_t>(t % 10000000ULL) * 100;
  return d;
}

}  // namespace bv
