// What can be read back of the background priority: the class a child was born with, and
// the background mode of a thread (entering it twice is refused as "already"). Wine has no
// background mode: that part is skipped there, saying so.
#include "base/prioridad.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/proceso.h"

namespace bv {
namespace {

// ERROR_THREAD_MODE_ALREADY_BACKGROUND, which mingw's winerror.h lacks.
constexpr DWORD kYaEnModoDeFondo = 400;

// Run by the test below in a child of its own: prints the child's priority class.
TEST(SegundoPlanoWindows, InformeDelHijo) {
  if (std::getenv("BV_PRUEBA_INFORME_PRIORIDAD") == nullptr) GTEST_SKIP() << "sólo como hijo";
  std::printf("clase=%lu\n", GetPriorityClass(GetCurrentProcess()));
}

std::string clase(bool segundoPlano) {
  wchar_t ruta[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
  std::string programa;
  for (DWORD i = 0; i < n; ++i) programa += static_cast<char>(ruta[i]);
  Orden o;
  o.programa = programa;
  o.args = {"--gtest_filter=SegundoPlanoWindows.InformeDelHijo"};
  o.salida = Salida::Capturada;
  o.segundoPlano = segundoPlano;
  ocultar(o);
  SetEnvironmentVariableW(L"BV_PRUEBA_INFORME_PRIORIDAD", L"1");
  const Corrida c = ejecutar(o);
  SetEnvironmentVariableW(L"BV_PRUEBA_INFORME_PRIORIDAD", nullptr);
  EXPECT_TRUE(c.resultado) << c.texto;
  const auto i = c.texto.find("clase=");
  return i == std::string::npos ? c.texto
                                : c.texto.substr(i + 6, c.texto.find_first_of("\r\n", i) - i - 6);
}

TEST(SegundoPlanoWindows, UnHijoNaceConLaClaseIdle) {
  EXPECT_EQ(clase(true), std::to_string(IDLE_PRIORITY_CLASS));
  EXPECT_EQ(clase(false), std::to_string(NORMAL_PRIORITY_CLASS));
}

TEST(SegundoPlanoWindows, ElTrabajoCorreEnModoDeFondo) {
  struct Visto {
    Hecho puesto;
    BOOL otraVez;
    DWORD error;
  };
  const Visto v = enSegundoPlano([] {
    Hecho puesto = hiloEnSegundoPlano();
    const BOOL otraVez = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    return Visto{std::move(puesto), otraVez, GetLastError()};
  });
  // Wine's own export: what the test runs under, not what the program does.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!v.puesto && wine) {
    GTEST_SKIP() << "Wine no tiene modo de fondo: " << v.puesto.error().Mensaje();
  }
  ASSERT_TRUE(v.puesto) << v.puesto.error().Mensaje();
  EXPECT_FALSE(v.otraVez);
  EXPECT_EQ(v.error, kYaEnModoDeFondo);
  // Ours is left as it was: entering the mode here works, once.
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END));
}

}  // namespace
}  // namespace bv
