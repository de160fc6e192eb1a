// Installation on Windows, as far as Wine shows it: the Run value of this mode removed and
// the other kept, the start-up shortcut written into the Startup folder, the application
// window's browser search, and running and copying programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/disco.h"
#include "base/proceso.h"
#include "base/rutas.h"
#include "shell/datos.h"
#include "shell/instalar.h"
#include "shell/lnk.h"
#include "shell/navegador.h"

namespace bv {
namespace {

// Both helpers open this path under HKEY_CURRENT_USER, so the tests touch only the current user's
// start-up entries.
const wchar_t* const kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Passing null for type and data asks only whether the value exists. A Run key that cannot be
// opened counts as no value.
bool hayValor(const wchar_t* nombre) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRun, 0, KEY_QUERY_VALUE, &k) != 0) return false;
  const bool hay = RegQueryValueExW(k, nombre, nullptr, nullptr, nullptr, nullptr) == 0;
  RegCloseKey(k);
  return hay;
}

void ponerValor(const wchar_t* nombre) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
      0);
  const wchar_t dato[] = L"C:\\viejo.exe";
  RegSetValueExW(k, nombre, 0, REG_SZ, reinterpret_cast<const BYTE*>(dato), sizeof dato);
  RegCloseKey(k);
}

// Binary mode keeps line-end bytes as they are, so shortcuts and raw data compare exactly. A file
// that cannot be opened reads as an empty string.
std::string leer(const std::string& r) {
  std::ifstream f(ruta(r), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Instalar, BorrarRunQuitaSoloElDeEsteModo) {
  // Both values exist before the first removal, so each call shows what it takes and what it
  // leaves: false removes BrevantoImpresion, true removes BrevantoLocal.
  ponerValor(L"BrevantoLocal");
  ponerValor(L"BrevantoImpresion");
  borrarRun(false);
  EXPECT_FALSE(hayValor(L"BrevantoImpresion"));
  EXPECT_TRUE(hayValor(L"BrevantoLocal"));
  borrarRun(true);
  EXPECT_FALSE(hayValor(L"BrevantoLocal"));
  borrarRun(true);  // nothing left to remove: still fine
}

TEST(Instalar, AccesoDeArranqueEnLaCarpetaDeInicio) {
  ponerValor(L"BrevantoImpresion");
  const std::string instalado =
      "C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Brevanto\\brevanto-impresion.exe";
  ASSERT_TRUE(registrarArranque(instalado, false));
  const auto inicio = carpetaConocida(Conocida::Inicio);
  ASSERT_TRUE(inicio);
  const std::string lnk = unirRuta(*inicio, "Brevanto impresi\xC3\xB3n.lnk");
  EXPECT_EQ(leer(lnk), accesoLnk(instalado, "C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Brevanto",
                                 "--segundo-plano", "Brevanto impresi\xC3\xB3n", 0, instalado));
  EXPECT_FALSE(hayValor(L"BrevantoImpresion"));
  // The desktop shortcut of local mode: no arguments, "Abrir el TPV".
  ASSERT_TRUE(CrearAccesoDirecto(instalado, true));
  const auto escritorio = carpetaConocida(Conocida::Escritorio);
  ASSERT_TRUE(escritorio);
  EXPECT_EQ(leer(unirRuta(*escritorio, "Brevanto TPV.lnk")),
            accesoLnk(instalado, "C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Brevanto", "",
                      "Abrir el TPV", 0, instalado));
}

TEST(Navegador, CandidatosEnSuOrden) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / L"bv-navegadores";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  const auto poner = [&](const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "MZ";
  };
  SetEnvironmentVariableW(L"ProgramFiles(x86)", (base / L"x86").c_str());
  SetEnvironmentVariableW(L"ProgramFiles", (base / L"pf").c_str());
  SetEnvironmentVariableW(L"LOCALAPPDATA", (base / L"local").c_str());
  EXPECT_EQ(navegadorApp(), "");
  poner(base / L"local/Google/Chrome/Application/chrome.exe");
  EXPECT_EQ(navegadorApp(),
            textoRuta(base / L"local") + "\\Google\\Chrome\\Application\\chrome.exe");
  // A folder with the program's name does not count.
  std::filesystem::create_directories(base / L"x86/Microsoft/Edge/Application/msedge.exe");
  poner(base / L"pf/Google/Chrome/Application/chrome.exe");
  EXPECT_EQ(navegadorApp(), textoRuta(base / L"pf") + "\\Google\\Chrome\\Application\\chrome.exe");
  poner(base / L"x86/Google/Chrome/Application/chrome.exe");
  EXPECT_EQ(navegadorApp(), textoRuta(base / L"x86") + "\\Google\\Chrome\\Application\\chrome.exe");
  // An empty variable gives no candidates.
  SetEnvironmentVariableW(L"ProgramFiles(x86)", L"");
  EXPECT_EQ(navegadorApp(), textoRuta(base / L"pf") + "\\Google\\Chrome\\Application\\chrome.exe");
  std::filesystem::remove_all(base, ec);
}

TEST(Programas, EjecutarCopiarYLanzar) {
  const auto r = ejecutarYEsperar("cmd.exe", {"/c", "exit", "3"});
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(*r, 3);
  EXPECT_FALSE(lanzar("C:\\no\\existe.exe"));

  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / L"bv-instalar-copia-\u00f1";
  std::filesystem::create_directories(base);
  std::ofstream(base / L"o.bin", std::ios::binary) << std::string("\0\x01\xff", 3);
  ASSERT_TRUE(copiarArchivo(textoRuta(base / L"o.bin"), textoRuta(base / L"d.bin"), 0644));
  EXPECT_EQ(leer(textoRuta(base / L"d.bin")), std::string("\0\x01\xff", 3));
  EXPECT_FALSE(copiarArchivo(textoRuta(base / L"falta.bin"), textoRuta(base / L"d2.bin"), 0644));
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

}  // namespace
}  // namespace bv
