#include "print_agent/impresora_windows.h"

#include <cwchar>
#include <memory>

#include "base/ancho_windows.h"
#include "base/mensaje_windows.h"
#include "base/utf8.h"
#include "print_agent/ancho.h"
#include "print_agent/aviso.h"
#include "print_agent/comillas.h"
#include "print_agent/sistema.h"

namespace bv {
namespace {

// PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS: the computer's own printers and the shared
// ones the user connected to.
constexpr DWORD kQueImpresoras = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
// Beyond this a driver's paper list is not believable.
constexpr int kMaxPapeles = 1000;
constexpr DWORD kLargoPredeterminada = 512;
constexpr char kSinWinspool[] = "winspool.drv no disponible";

template <typename F>
F buscar(HMODULE m, const char* nombre) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, nombre)));
}

// A zero-terminated UTF-16 text from the system as UTF-8; null gives empty text.
std::string utf16(const wchar_t* texto) {
  if (texto == nullptr) return {};
  return utf8De(std::u16string_view(reinterpret_cast<const char16_t*>(texto), std::wcslen(texto)));
}

// The widths of a printer's paper sizes in tenths of a millimetre; none when the driver
// cannot tell (count -1) or tells something unbelievable.
std::vector<int> papeles(const Winspool& f, const wchar_t* nombre) {
  if (f.DeviceCapabilitiesW == nullptr) return {};
  const int cuantos = f.DeviceCapabilitiesW(nombre, nullptr, DC_PAPERSIZE, nullptr, nullptr);
  if (cuantos < 1 || cuantos > kMaxPapeles) return {};
  // Zeroed, so sizes the second call leaves unwritten count for no class.
  std::vector<POINT> tamanos(static_cast<size_t>(cuantos), POINT{0, 0});
  (void)f.DeviceCapabilitiesW(nombre, nullptr, DC_PAPERSIZE,
                              reinterpret_cast<wchar_t*>(tamanos.data()), nullptr);
  std::vector<int> decimas;
  decimas.reserve(tamanos.size());
  for (const POINT& p : tamanos) decimas.push_back(static_cast<int>(p.x));
  return decimas;
}

}  // namespace

Winspool cargarWinspool(const wchar_t* biblioteca) {
  Winspool f;
  HMODULE m = LoadLibraryW(biblioteca);
  if (m == nullptr) return f;
  f.EnumPrintersW = buscar<decltype(f.EnumPrintersW)>(m, "EnumPrintersW");
  f.DeviceCapabilitiesW = buscar<decltype(f.DeviceCapabilitiesW)>(m, "DeviceCapabilitiesW");
  f.GetDefaultPrinterW = buscar<decltype(f.GetDefaultPrinterW)>(m, "GetDefaultPrinterW");
  f.OpenPrinterW = buscar<decltype(f.OpenPrinterW)>(m, "OpenPrinterW");
  f.GetPrinterW = buscar<decltype(f.GetPrinterW)>(m, "GetPrinterW");
  f.StartDocPrinterW = buscar<decltype(f.StartDocPrinterW)>(m, "StartDocPrinterW");
  f.StartPagePrinter = buscar<decltype(f.StartPagePrinter)>(m, "StartPagePrinter");
  f.WritePrinter = buscar<decltype(f.WritePrinter)>(m, "WritePrinter");
  f.EndPagePrinter = buscar<decltype(f.EndPagePrinter)>(m, "EndPagePrinter");
  f.EndDocPrinter = buscar<decltype(f.EndDocPrinter)>(m, "EndDocPrinter");
  f.ClosePrinter = buscar<decltype(f.ClosePrinter)>(m, "ClosePrinter");
  return f;
}

const Winspool& Windows::funciones() const {
  if (propias_) return *propias_;
  static const Winspool deWinspool = cargarWinspool(L"winspool.drv");
  return deWinspool;
}

Resultado<std::vector<Impresora>> Windows::Lista() {
  const Winspool& f = funciones();
  if (f.EnumPrintersW == nullptr)
    return Error(std::string("no se pueden leer las impresoras: ") + kSinWinspool);
  DWORD necesario = 0, devueltas = 0;
  // Level 2: with each printer's state, which the spooler keeps without asking the printer.
  const BOOL primera =
      f.EnumPrintersW(kQueImpresoras, nullptr, 2, nullptr, 0, &necesario, &devueltas);
  const DWORD codigo = GetLastError();
  if (necesario == 0) {
    // Nothing needed after a call that did not fail: no printers. A call that failed for
    // any other reason than the missing buffer (the spooler service stopped) is not "no
    // printers", and saying so would hide the fault from the user.
    if (!primera && codigo != ERROR_INSUFFICIENT_BUFFER) {
      return Error("no se pueden leer las impresoras: " + mensajeDelSistema(codigo));
    }
    return std::vector<Impresora>{};
  }
  // operator new aligns for any type, so the entries and their pointers are well aligned.
  std::unique_ptr<BYTE[]> buffer(new BYTE[necesario]);
  const DWORD tam = necesario;
  if (!f.EnumPrintersW(kQueImpresoras, nullptr, 2, buffer.get(), tam, &necesario, &devueltas)) {
    return Error("no se pueden leer las impresoras: " + mensajeDelSistema(GetLastError()));
  }
  const size_t caben = tam / sizeof(PRINTER_INFO_2W);
  const size_t cuantas = devueltas < caben ? devueltas : caben;
  const auto* entradas = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.get());
  std::vector<Impresora> lista;
  lista.reserve(cuantas);
  for (size_t i = 0; i < cuantas; ++i) {
    const wchar_t* n = entradas[i].pPrinterName;
    std::string nombre = utf16(n);
    const std::vector<int> decimas = n != nullptr ? papeles(f, n) : std::vector<int>{};
    const int ancho = anchoDeImpresora(nombre, decimas);
    lista.push_back(Impresora{std::move(nombre), ancho,
                              avisoDelSpooler(entradas[i].Status, entradas[i].Attributes)});
  }
  return lista;
}

std::string Windows::Predeterminada() {
  const Winspool& f = funciones();
  if (f.GetDefaultPrinterW == nullptr) return {};
  std::wstring buffer(kLargoPredeterminada, L'\0');
  DWORD tam = kLargoPredeterminada;
  if (!f.GetDefaultPrinterW(buffer.data(), &tam)) return {};
  const size_t fin = buffer.find(L'\0');
  if (fin != std::wstring::npos) buffer.resize(fin);
  return utf16(buffer.c_str());
}

std::string Windows::Aviso(const std::string& nombre) {
  const Winspool& f = funciones();
  if (f.OpenPrinterW == nullptr || f.GetPrinterW == nullptr || f.ClosePrinter == nullptr) return {};
  std::wstring nombre16 = ancho(nombre);
  HANDLE impresora = nullptr;
  if (!f.OpenPrinterW(nombre16.data(), &impresora, nullptr)) return {};
  DWORD necesario = 0;
  (void)f.GetPrinterW(impresora, 2, nullptr, 0, &necesario);
  std::string aviso;
  if (necesario >= sizeof(PRINTER_INFO_2W)) {
    std::unique_ptr<BYTE[]> buffer(new BYTE[necesario]);
    if (f.GetPrinterW(impresora, 2, buffer.get(), necesario, &necesario)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.get());
      aviso = avisoDelSpooler(info->Status, info->Attributes);
    }
  }
  f.ClosePrinter(impresora);
  return aviso;
}

Hecho Windows::Imprimir(const std::string& nombre, std::string_view datos) {
  if (datos.empty()) return {};
  const Winspool& f = funciones();
  const std::string abrir = "no se puede abrir la impresora " + entrecomillado(nombre) + ": ";
  if (f.OpenPrinterW == nullptr || f.StartDocPrinterW == nullptr || f.StartPagePrinter == nullptr ||
      f.WritePrinter == nullptr || f.EndPagePrinter == nullptr || f.EndDocPrinter == nullptr ||
      f.ClosePrinter == nullptr) {
    return Error(abrir + kSinWinspool);
  }
  // WritePrinter takes a 32-bit count; a ticket this size is no ticket.
  if (datos.size() > MAXDWORD)
    return Error("error al enviar a la impresora: el ticket es demasiado grande");

  std::wstring nombre16 = ancho(nombre);
  HANDLE impresora = nullptr;
  if (!f.OpenPrinterW(nombre16.data(), &impresora, nullptr))
    return Error(abrir + mensajeDelSistema(GetLastError()));

  std::wstring nombreDoc = L"Ticket Brevanto";
  std::wstring tipo = L"RAW";
  DOC_INFO_1W docInfo1{nombreDoc.data(), nullptr, tipo.data()};
  if (f.StartDocPrinterW(impresora, 1, reinterpret_cast<BYTE*>(&docInfo1)) == 0) {
    const DWORD codigo = GetLastError();
    f.ClosePrinter(impresora);
    return Error("la impresora no acepta el trabajo: " + mensajeDelSistema(codigo));
  }
  f.StartPagePrinter(impresora);
  const DWORD cuantos = static_cast<DWORD>(datos.size());
  DWORD escritos = 0;
  const BOOL escrito =
      f.WritePrinter(impresora, const_cast<char*>(datos.data()), cuantos, &escritos);
  const DWORD codigo = GetLastError();
  // Once the document has started it is always ended, in the reverse order of opening,
  // whatever the write did; a half-written ticket must not stay open in the queue.
  f.EndPagePrinter(impresora);
  f.EndDocPrinter(impresora);
  f.ClosePrinter(impresora);
  if (!escrito) return Error("error al enviar a la impresora: " + mensajeDelSistema(codigo));
  if (escritos != cuantos) {
    return Error("error al enviar a la impresora: se enviaron " + std::to_string(escritos) +
                 " de " + std::to_string(cuantos) + " bytes");
  }
  return {};
}

std::unique_ptr<Impresoras> impresorasDelSistema() { return std::make_unique<Windows>(); }

}  // namespace bv
