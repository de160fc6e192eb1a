// The end of a Windows session (sign-out, shutdown) against a real child (bv_session_child.exe):
// the messages Windows sends at the end of a session, sent to the hidden window found by its
// class, run the ordered stop, and the child ends only after it. Run by sesion-wine, in a
// prefix where Wine keeps a desktop of windows that programs can find.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/proceso.h"
#include "base/programa.h"
#include "base/rutas.h"

namespace bv {
namespace {

// The classes of the top-level windows, for a failure's message.
std::string ventanas() {
  std::string l =
      "(escritorio " + std::to_string(reinterpret_cast<uintptr_t>(GetDesktopWindow())) + ") ";
  EnumWindows(
      [](HWND v, LPARAM p) -> BOOL {
        char clase[256] = {};
        GetClassNameA(v, clase, sizeof clase);
        *reinterpret_cast<std::string*>(p) += std::string(clase) + " ";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&l));
  return l;
}

TEST(FinDeSesion, LaVentanaOcultaContestaYParaEnOrden) {
  Orden o;
  o.programa = textoRuta(ruta(*rutaDelPrograma()).parent_path() / "bv_session_child.exe");
  o.salida = Salida::Capturada;
  Corrida c;
  std::thread hijo([&] { c = ejecutar(o, std::chrono::seconds(30)); });

  HWND ventana = nullptr;
  for (int i = 0; i < 400 && ventana == nullptr; ++i) {
    ventana = FindWindowW(L"BrevantoFinDeSesion", nullptr);
    if (ventana == nullptr) Sleep(50);
  }
  EXPECT_NE(ventana, nullptr) << "no session window; top-level windows: " << ventanas();
  if (ventana != nullptr) {
    // Top-level (session messages reach no other kind) and never shown.
    EXPECT_EQ(GetAncestor(ventana, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(ventana));
    DWORD_PTR respuesta = 0;
    EXPECT_NE(SendMessageTimeoutW(ventana, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  5000, &respuesta),
              0);
    EXPECT_EQ(respuesta, static_cast<DWORD_PTR>(TRUE));
    // The child ends while handling it: no answer comes back.
    (void)SendMessageTimeoutW(ventana, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000,
                              &respuesta);
  }
  hijo.join();
  EXPECT_TRUE(c.resultado) << c.resultado.error().Mensaje() << "\n" << c.texto;
  const size_t aviso = c.texto.find("Windows cierra la sesión: se para el TPV");
  const size_t php = c.texto.find("parando los procesos de PHP");
  const size_t bd = c.texto.find("parando la base de datos");
  ASSERT_NE(aviso, std::string::npos) << c.texto;
  ASSERT_NE(php, std::string::npos) << c.texto;
  ASSERT_NE(bd, std::string::npos) << c.texto;
  EXPECT_LT(aviso, php);
  EXPECT_LT(php, bd);
}

}  // namespace
}  // namespace bv
