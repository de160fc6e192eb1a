// The spooler back-end twice over: its logic against a scripted spooler (every call written
// down, every answer chosen by the test), and the real winspool.drv of a Windows without
// printers.
#include "print_agent/impresora_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/entorno.h"
#include "base/rutas.h"
#include "base/utf8.h"
#include "print_agent/sistema.h"

namespace bv {
namespace {

// A null pointer becomes the visible text "(null)", so a recorded argument shows whether the
// caller passed null or an empty string; the StartDocPrinterW check on the output file depends on
// it.
std::string u8(const wchar_t* t) {
  return t == nullptr ? "(null)" : utf8De(std::u16string(t, t + std::wcslen(t)));
}

// The scripted spooler. Plain functions cannot carry state, so it lives here, reset by
// each test's fixture.
struct Guion {
  // One text per call, in order: the function's name, then the arguments worth checking. " buffer"
  // marks a call that gave an output buffer, " ?" a handle other than kManejador. Tests compare
  // whole lists, so an extra or misplaced call fails them too.
  std::vector<std::string> llamadas;
  // EnumPrintersW: the names to return (null pointers allowed) and the failures to fake.
  std::vector<const wchar_t*> impresoras;
  DWORD falloPrimera = 0;  // the first call fails with this code and needs nothing
  // Code for the call that brings a buffer; the size has been reported by then.
  DWORD falloSegunda = 0;
  // DeviceCapabilitiesW by printer: the count to report and the widths to fill in.
  std::map<std::wstring, std::pair<int, std::vector<LONG>>> papeles;
  // The state bits (Status, Attributes) by printer, for EnumPrintersW and GetPrinterW.
  std::map<std::wstring, std::pair<DWORD, DWORD>> estados;
  // Empty stands for no default printer: the fake call then fails.
  std::wstring predeterminada;
  // The length the caller offered, noted before anything overwrites it.
  DWORD largoPedido = 0;
  // Zero lets the matching call succeed; any other value becomes its last error.
  DWORD falloAbrir = 0, falloDocumento = 0, falloEscribir = 0;
  DWORD quitarAlEscribir = 0;  // bytes the write leaves unwritten
  std::string escrito;
  // Level, name, output file and data type of the started document, joined by spaces.
  std::string documento;
};
Guion g;
// An arbitrary value, never dereferenced: the fakes only compare it, to see that the back-end
// passes on the handle it was given by OpenPrinterW.
const HANDLE kManejador = reinterpret_cast<HANDLE>(0x1234);

// Plays both halves of the size-then-read exchange. For the single printer "Caja" it asks for one
// PRINTER_INFO_2W plus 10 bytes: four letters and the terminator, two bytes each.
WINBOOL WINAPI enumerar(DWORD flags, LPWSTR servidor, DWORD nivel, LPBYTE buf, DWORD tam,
                        LPDWORD necesario, LPDWORD devueltas) {
  g.llamadas.push_back("EnumPrintersW " + std::to_string(flags) + " " + std::to_string(nivel) +
                       (servidor ? " servidor" : "") + (buf ? " buffer" : ""));
  *devueltas = 0;
  // Needing zero bytes together with a failure is what makes Lista report an error here; a nonzero
  // size would send it on to the second call.
  if (buf == nullptr && g.falloPrimera != 0) {
    *necesario = 0;
    SetLastError(g.falloPrimera);
    return FALSE;
  }
  // Entries first, the names' text after them, as the spooler lays them out.
  DWORD hace = static_cast<DWORD>(g.impresoras.size() * sizeof(PRINTER_INFO_2W));
  for (const wchar_t* n : g.impresoras) {
    if (n != nullptr) hace += static_cast<DWORD>((std::wcslen(n) + 1) * sizeof(wchar_t));
  }
  *necesario = hace;
  if (buf != nullptr && g.falloSegunda != 0) {
    SetLastError(g.falloSegunda);
    return FALSE;
  }
  // With no printers hace is 0, so even the call without a buffer gets past this, fills nothing
  // and returns TRUE; Lista reads that as an empty list.
  if (tam < hace) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return hace == 0;
  }
  auto* entradas = reinterpret_cast<PRINTER_INFO_2W*>(buf);
  auto* texto = reinterpret_cast<wchar_t*>(buf + g.impresoras.size() * sizeof(PRINTER_INFO_2W));
  for (size_t i = 0; i < g.impresoras.size(); ++i) {
    entradas[i] = PRINTER_INFO_2W{};
    entradas[i].Attributes = PRINTER_ATTRIBUTE_LOCAL;
    // The zeroed entry keeps its null name and uses no text, in step with the size computed above,
    // which skipped it as well.
    if (g.impresoras[i] == nullptr) continue;
    if (const auto e = g.estados.find(g.impresoras[i]); e != g.estados.end()) {
      entradas[i].Status = e->second.first;
      entradas[i].Attributes |= e->second.second;
    }
    std::wcscpy(texto, g.impresoras[i]);
    entradas[i].pPrinterName = texto;
    texto += std::wcslen(texto) + 1;
  }
  *devueltas = static_cast<DWORD>(g.impresoras.size());
  return TRUE;
}

// Gives the count without a buffer and also fills the widths with one; a printer without a script
// answers -1, as a driver that cannot tell.
int WINAPI capacidades(LPCWSTR impresora, LPCWSTR puerto, WORD que, LPWSTR salida,
                       const DEVMODEW* modo) {
  g.llamadas.push_back("DeviceCapabilitiesW " + u8(impresora) + " " + std::to_string(que) +
                       (puerto || modo ? " extra" : "") + (salida ? " buffer" : ""));
  const auto p = g.papeles.find(impresora);
  if (p == g.papeles.end()) return -1;
  if (salida != nullptr) {
    auto* puntos = reinterpret_cast<POINT*>(salida);
    // The caller sizes its buffer by the reported count, so a script read this far must not list
    // more widths than its count. The height is the same for all because the back-end uses only x.
    for (size_t i = 0; i < p->second.second.size(); ++i)
      puntos[i] = POINT{p->second.second[i], 2970};
  }
  return p->second.first;
}

WINBOOL WINAPI predeterminada(LPWSTR buf, LPDWORD largo) {
  g.largoPedido = *largo;
  if (g.predeterminada.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::wcscpy(buf, g.predeterminada.c_str());
  *largo = static_cast<DWORD>(g.predeterminada.size() + 1);
  return TRUE;
}

// The printer last opened, for GetPrinterW.
std::wstring abierta;

WINBOOL WINAPI abrir(LPWSTR nombre, LPHANDLE h, LPPRINTER_DEFAULTSW defectos) {
  g.llamadas.push_back("OpenPrinterW " + u8(nombre) + (defectos ? " defectos" : ""));
  // Fails before touching *h or abierta, so the caller is left with no handle to close.
  if (g.falloAbrir != 0) {
    SetLastError(g.falloAbrir);
    return FALSE;
  }
  *h = kManejador;
  // Every printer gets the same handle, so the name must be kept here for GetPrinterW to find the
  // right state.
  abierta = nombre;
  return TRUE;
}

WINBOOL WINAPI obtener(HANDLE h, DWORD nivel, LPBYTE buf, DWORD tam, LPDWORD necesario) {
  g.llamadas.push_back("GetPrinterW " + std::to_string(nivel) + (buf ? " buffer" : "") +
                       (h == kManejador ? "" : " ?"));
  *necesario = sizeof(PRINTER_INFO_2W);
  if (buf == nullptr || tam < sizeof(PRINTER_INFO_2W)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf);
  *info = PRINTER_INFO_2W{};
  // A printer without a scripted state keeps zero bits, which must give no notice.
  if (const auto e = g.estados.find(abierta); e != g.estados.end()) {
    info->Status = e->second.first;
    info->Attributes = e->second.second;
  }
  return TRUE;
}

// The document's fields are noted before the scripted failure, so they can be checked in either
// case.
DWORD WINAPI empezarDoc(HANDLE h, DWORD nivel, LPBYTE info) {
  const auto* d = reinterpret_cast<const DOC_INFO_1W*>(info);
  g.documento = std::to_string(nivel) + " " + u8(d->pDocName) + " " + u8(d->pOutputFile) + " " +
                u8(d->pDatatype);
  g.llamadas.push_back(std::string("StartDocPrinterW") + (h == kManejador ? "" : " ?"));
  if (g.falloDocumento != 0) {
    SetLastError(g.falloDocumento);
    return 0;
  }
  // Any nonzero job number means success; Imprimir only compares it with 0.
  return 7;
}

// A short write still returns TRUE, as only the count reveals it. With quitarAlEscribir at 1, the
// nine bytes of "\x1b@ticket\n" are reported as 8, and Imprimir must notice the difference itself.
WINBOOL WINAPI escribir(HANDLE h, LPVOID datos, DWORD cuantos, LPDWORD escritos) {
  g.llamadas.push_back(std::string("WritePrinter") + (h == kManejador ? "" : " ?"));
  if (g.falloEscribir != 0) {
    *escritos = 0;
    SetLastError(g.falloEscribir);
    return FALSE;
  }
  *escritos = cuantos - g.quitarAlEscribir;
  g.escrito.assign(static_cast<const char*>(datos), *escritos);
  return TRUE;
}

// One body for the four functions that take just a handle. The name is a template argument because
// a plain function pointer has no room for it.
template <const char* kNombre>
WINBOOL WINAPI anotar(HANDLE h) {
  g.llamadas.push_back(std::string(kNombre) + (h == kManejador ? "" : " ?"));
  return TRUE;
}
// Named arrays, since a string literal cannot be a template argument.
constexpr char kPagina[] = "StartPagePrinter", kFinPagina[] = "EndPagePrinter",
               kFinDoc[] = "EndDocPrinter", kCerrar[] = "ClosePrinter";

Winspool guionado() {
  Winspool f;
  f.EnumPrintersW = enumerar;
  f.DeviceCapabilitiesW = capacidades;
  f.GetDefaultPrinterW = predeterminada;
  f.OpenPrinterW = abrir;
  f.GetPrinterW = obtener;
  f.StartDocPrinterW = empezarDoc;
  f.StartPagePrinter = anotar<kPagina>;
  f.WritePrinter = escribir;
  f.EndPagePrinter = anotar<kFinPagina>;
  f.EndDocPrinter = anotar<kFinDoc>;
  f.ClosePrinter = anotar<kCerrar>;
  return f;
}

class ColaGuionada : public testing::Test {
 protected:
  // Tests that loop over cases call this again before each one, so that calls and failures do not
  // carry over. abierta lives outside g and needs its own clearing.
  void SetUp() override {
    g = Guion{};
    abierta.clear();
  }
  // Holds its own copy of the function table and nothing that changes between calls, so it can
  // outlast a reset of g.
  Windows cola_{guionado()};
};

// Also the expected list when the write fails or falls short: a started document is closed in full
// either way.
const std::vector<std::string> kTrabajoEntero{
    "OpenPrinterW Caja", "StartDocPrinterW", "StartPagePrinter", "WritePrinter",
    "EndPagePrinter",    "EndDocPrinter",    "ClosePrinter"};

TEST_F(ColaGuionada, Lista_SinImpresorasEsVaciaConUnaSolaLlamada) {
  const auto l = cola_.Lista();
  ASSERT_TRUE(l) << l.error().Mensaje();
  EXPECT_TRUE(l->empty());
  // 6 is PRINTER_ENUM_LOCAL (2) with PRINTER_ENUM_CONNECTIONS (4); the last 2 is the level.
  EXPECT_EQ(g.llamadas, std::vector<std::string>{"EnumPrintersW 6 2"});
}

TEST_F(ColaGuionada, Lista_FallosDelSpooler) {
  struct Caso {
    DWORD primera, segunda;
    size_t llamadas;
  };
  // The spooler stopped, and a printer added between the two calls (no second attempt).
  for (const auto& c :
       {Caso{RPC_S_SERVER_UNAVAILABLE, 0, 1}, Caso{0, ERROR_INSUFFICIENT_BUFFER, 2}}) {
    SetUp();
    // At least one printer is needed: with none the size would be 0 and Lista would return before
    // the second call could fail.
    g.impresoras = {L"Caja"};
    g.falloPrimera = c.primera;
    g.falloSegunda = c.segunda;
    const auto l = cola_.Lista();
    ASSERT_FALSE(l);
    const std::string prefijo = "no se pueden leer las impresoras: ";
    EXPECT_EQ(l.error().Mensaje().rfind(prefijo, 0), 0u) << l.error().Mensaje();
    // Longer than the prefix means that a reason from the system follows it.
    EXPECT_GT(l.error().Mensaje().size(), prefijo.size());
    EXPECT_EQ(g.llamadas.size(), c.llamadas);
  }
}

TEST_F(ColaGuionada, Lista_AnchoPorPapelesONombre_EnElOrdenDelSpooler) {
  // One more than the 1000 sizes the back-end accepts, and all 80 mm wide: were they believed,
  // "Mil 58" would come out as 80 instead of 58.
  const std::vector<LONG> mil(1001, 800);
  g.impresoras = {L"XP-58 ancha", L"Barra 58mm",    L"POS-80C",        L"Sin papeles 80",
                  L"Mil 58",      L"Cocina \u00f1", L"roto \xd800 80", nullptr};
  g.papeles = {
      {L"XP-58 ancha", {2, {800, 2100}}},      // one class: the name is not looked at
      {L"Barra 58mm", {2, {580, 800}}},        // both classes: the name decides
      {L"Sin papeles 80", {0, {}}},            // no sizes
      {L"Mil 58", {1001, mil}},                // not believable: none
      {L"Cocina \u00f1", {3, {720, 850, 0}}},  // 72 and 85 mm are both the 80 mm class
      // "POS-80C" and the broken name report -1: the name decides.
  };
  g.estados = {{L"POS-80C", {0x10, 0}}, {L"Mil 58", {0x400, 0}}};  // out of paper; printing
  const auto l = cola_.Lista();
  ASSERT_TRUE(l) << l.error().Mensaje();
  // The lone surrogate comes back as the replacement character, and the null name as empty text
  // with width 0. Entries without a third value expect no notice, so the printing state of "Mil
  // 58" must not produce one.
  const std::vector<Impresora> esperada{
      {"XP-58 ancha", 80}, {"Barra 58mm", 58}, {"POS-80C", 80, "Sin papel"}, {"Sin papeles 80", 80},
      {"Mil 58", 58},      {"Cocina ñ", 80},   {"roto \xef\xbf\xbd 80", 80}, {"", 0}};
  EXPECT_EQ(*l, esperada);
  // Sizes are counted first, then read into a buffer; a count out of range is not read.
  const std::vector<std::string> barra{"DeviceCapabilitiesW Barra 58mm 3",
                                       "DeviceCapabilitiesW Barra 58mm 3 buffer"};
  // Searches for the two calls as an unbroken run, so the read must directly follow the count. The
  // 3 is DC_PAPERSIZE.
  EXPECT_NE(std::search(g.llamadas.begin(), g.llamadas.end(), barra.begin(), barra.end()),
            g.llamadas.end());
  EXPECT_EQ(std::count(g.llamadas.begin(), g.llamadas.end(), "DeviceCapabilitiesW Mil 58 3 buffer"),
            0);
  EXPECT_EQ(std::count(g.llamadas.begin(), g.llamadas.end(),
                       "DeviceCapabilitiesW Sin papeles 80 3 buffer"),
            0);
}

// The trouble of one printer, from the spooler's state of it; none when it cannot be asked.
TEST_F(ColaGuionada, AvisoDeUnaImpresora) {
  // "Barra" has two bits set at once; a single notice comes out, and the open door wins over 0x01.
  g.estados = {{L"Caja", {0x80, 0}}, {L"Cocina", {0, 0x400}}, {L"Barra", {0x400000 | 0x01, 0}}};
  EXPECT_EQ(cola_.Aviso("Caja"), "Apagada o desconectada");
  EXPECT_EQ(g.llamadas, (std::vector<std::string>{"OpenPrinterW Caja", "GetPrinterW 2",
                                                  "GetPrinterW 2 buffer", "ClosePrinter"}));
  EXPECT_EQ(cola_.Aviso("Cocina"), "Apagada o desconectada");  // "use printer offline"
  EXPECT_EQ(cola_.Aviso("Barra"), "Tapa abierta");
  EXPECT_EQ(cola_.Aviso("Otra"), "");
  g.falloAbrir = ERROR_INVALID_PRINTER_NAME;
  // Cleared so that the next comparison sees only the failed opening, after which nothing is
  // queried or closed.
  g.llamadas.clear();
  EXPECT_EQ(cola_.Aviso("Caja"), "");
  EXPECT_EQ(g.llamadas, std::vector<std::string>{"OpenPrinterW Caja"});
}

TEST_F(ColaGuionada, Predeterminada) {
  g.predeterminada = L"Caja \u00f1";
  EXPECT_EQ(cola_.Predeterminada(), "Caja ñ");
  EXPECT_EQ(g.largoPedido, 512u);
  g.predeterminada.clear();
  EXPECT_EQ(cola_.Predeterminada(), "");
}

TEST_F(ColaGuionada, Imprimir_UnTrabajoRawConCadaByteTalCual) {
  std::string todos;
  // Covers zero bytes, line ends and values above 127, which any handling of the ticket as text
  // would alter. The counter is an int because a char could not reach 256.
  for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  const Hecho r = cola_.Imprimir("Caja", todos);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(g.escrito, todos);
  EXPECT_EQ(g.documento, "1 Ticket Brevanto (null) RAW");
  EXPECT_EQ(g.llamadas, kTrabajoEntero);
}

TEST_F(ColaGuionada, Imprimir_SinBytesNoLlamaAlSpooler) {
  EXPECT_TRUE(cola_.Imprimir("Caja", ""));
  EXPECT_TRUE(g.llamadas.empty());
}

TEST_F(ColaGuionada, Imprimir_FallosYCierres) {
  struct Caso {
    const char* que;
    // Lambdas without captures convert to this pointer type; they act on g directly.
    void (*preparar)();
    std::string nombre, prefijo;
    std::vector<std::string> llamadas;
  };
  // The closing calls mirror how far the job got: none if the printer never opened, only
  // ClosePrinter if the document was refused, all three once it started. The quotes in the first
  // name are escaped in the message but reach the spooler unchanged.
  const std::vector<Caso> casos{
      {"abrir",
       [] { g.falloAbrir = ERROR_INVALID_PRINTER_NAME; },
       "Cocina \"2\"",
       "no se puede abrir la impresora \"Cocina \\\"2\\\"\": ",
       {"OpenPrinterW Cocina \"2\""}},
      {"documento",
       [] { g.falloDocumento = ERROR_ACCESS_DENIED; },
       "Caja",
       "la impresora no acepta el trabajo: ",
       {"OpenPrinterW Caja", "StartDocPrinterW", "ClosePrinter"}},
      {"escribir", [] { g.falloEscribir = ERROR_NOT_READY; }, "Caja",
       "error al enviar a la impresora: ", kTrabajoEntero},
      {"a medias", [] { g.quitarAlEscribir = 1; }, "Caja",
       "error al enviar a la impresora: ", kTrabajoEntero},
  };
  for (const auto& c : casos) {
    SetUp();
    // Must follow SetUp, which would wipe the failure set here.
    c.preparar();
    const Hecho r = cola_.Imprimir(c.nombre, "\x1b@ticket\n");
    ASSERT_FALSE(r) << c.que;
    const std::string& m = r.error().Mensaje();
    EXPECT_EQ(m.rfind(c.prefijo, 0), 0u) << c.que << ": " << m;
    EXPECT_GT(m.size(), c.prefijo.size()) << c.que << ": sin motivo";
    EXPECT_EQ(g.llamadas, c.llamadas) << c.que;
  }
}

TEST(ColaSinWinspool, OperacionesFallanSinParar) {
  // A table full of nulls still counts as a given table, so the back-end does not fall back to the
  // real winspool.drv.
  Windows cola{cargarWinspool(L"no-existe-winspool.drv")};
  const auto l = cola.Lista();
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Mensaje(), "no se pueden leer las impresoras: winspool.drv no disponible");
  EXPECT_EQ(cola.Predeterminada(), "");
  const Hecho r = cola.Imprimir("Caja", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(),
            "no se puede abrir la impresora \"Caja\": winspool.drv no disponible");
}

// The real spooler of a Windows without printers.
TEST(ColaReal, SinImpresoras) {
  const Winspool f = cargarWinspool(L"winspool.drv");
  // A name that GetProcAddress does not find would leave a null here, so this also checks the
  // spelling of each name looked up.
  for (const void* p :
       {reinterpret_cast<const void*>(f.EnumPrintersW),
        reinterpret_cast<const void*>(f.DeviceCapabilitiesW),
        reinterpret_cast<const void*>(f.GetDefaultPrinterW),
        reinterpret_cast<const void*>(f.OpenPrinterW), reinterpret_cast<const void*>(f.GetPrinterW),
        reinterpret_cast<const void*>(f.StartDocPrinterW),
        reinterpret_cast<const void*>(f.StartPagePrinter),
        reinterpret_cast<const void*>(f.WritePrinter),
        reinterpret_cast<const void*>(f.EndPagePrinter),
        reinterpret_cast<const void*>(f.EndDocPrinter),
        reinterpret_cast<const void*>(f.ClosePrinter)}) {
    EXPECT_NE(p, nullptr);
  }
  const auto cola = impresorasDelSistema();
  const auto l = cola->Lista();
  ASSERT_TRUE(l) << l.error().Mensaje();
  EXPECT_TRUE(l->empty());
  EXPECT_EQ(cola->Predeterminada(), "");
  // Succeeds although no such printer exists: an empty ticket returns before anything is opened.
  EXPECT_TRUE(cola->Imprimir("X", ""));
  const Hecho r = cola->Imprimir("X", "\x1b@ticket\n");
  ASSERT_FALSE(r);
  const std::string prefijo = "no se puede abrir la impresora \"X\": ";
  EXPECT_EQ(r.error().Mensaje().rfind(prefijo, 0), 0u) << r.error().Mensaje();
  EXPECT_GT(r.error().Mensaje().size(), prefijo.size());
}

// Wine's spooler over the private CUPS scheduler that the build's test fixture starts
// (queues ancha 80x297, estrecha 58x210, doble with both; ancha the default).
TEST(ColaRealConCups, ListaPredeterminadaEImpresionRaw) {
  const std::string salida = variable("BV_CUPS_SALIDA");
  if (salida.empty()) GTEST_SKIP() << "solo con el CUPS privado de la prueba";
  const auto cola = impresorasDelSistema();
  const auto l = cola->Lista();
  ASSERT_TRUE(l) << l.error().Mensaje();
  // "doble" offers both paper widths and its name mentions neither, so its width stays undecided
  // at 0.
  EXPECT_EQ(*l, (std::vector<Impresora>{{"ancha", 80}, {"doble", 0}, {"estrecha", 58}}));
  EXPECT_EQ(cola->Predeterminada(), "ancha");

  std::string todos;
  for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  const Hecho r = cola->Imprimir("estrecha", todos);
  ASSERT_TRUE(r) << r.error().Mensaje();
  // Wine shows the Unix file system as drive Z:.
  const std::filesystem::path carpeta = ruta("Z:" + salida + "/estrecha");
  std::string llegado;
  // The job may reach the folder after Imprimir returns, so this polls up to 200 times with 50 ms
  // between tries, about 10 seconds, and stops at the first content found.
  for (int i = 0; i < 200 && llegado.empty(); ++i) {
    std::error_code ec;
    // With ec, a folder that does not exist yet gives an empty round instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(carpeta, ec)) {
      if (e.path().extension() != ".bin") continue;
      // Binary, because text mode on Windows would take the 0x1A byte for the end of the file.
      std::ifstream f(e.path(), std::ios::binary);
      llegado.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    if (llegado.empty()) Sleep(50);
  }
  EXPECT_EQ(llegado, todos);

  const Hecho falta = cola->Imprimir("falta", "x");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().Mensaje().rfind("no se puede abrir la impresora \"falta\": ", 0), 0u)
      << falta.error().Mensaje();
}

}  // namespace
}  // namespace bv
