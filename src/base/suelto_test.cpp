#include "base/suelto.h"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Suelto, LanzaSinEsperarYPasaLosArgumentos) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string guion = dir / "anota.sh";
  prueba::escribirArchivo(guion,
                          "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$@\" > \"$0.txt.tmp\"\n"
                          "mv \"$0.txt.tmp\" \"$0.txt\"\n");
  ::chmod(guion.c_str(), 0755);
  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_TRUE(lanzarSuelto(guion, {"http://127.0.0.1:9180/", "con espacio"}));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(150));
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::permisos(guion + ".txt") >= 0; },
                               std::chrono::seconds(5)));
  EXPECT_EQ(prueba::leerArchivo(guion + ".txt"), "http://127.0.0.1:9180/|con espacio|");
}

TEST(Suelto, ProgramaQueFaltaONoSeEjecuta) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  EXPECT_FALSE(lanzarSuelto(dir / "no-existe", {}));
  prueba::escribirArchivo(dir / "sin-permiso", "#!/bin/sh\n");
  EXPECT_FALSE(lanzarSuelto(dir / "sin-permiso", {}));
  // Executable bit but not a program the system can run.
  prueba::escribirArchivo(dir / "basura", "\x01\x02\x03");
  ::chmod((dir / "basura").c_str(), 0755);
  const Hecho r = lanzarSuelto(dir / "basura", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("no se puede lanzar"), std::string::npos);
}

TEST(Suelto, BuscaEnElPath) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::escribirArchivo(dir / "mi-prog", "#!/bin/sh\n");
  ::chmod((dir / "mi-prog").c_str(), 0755);
  prueba::VariableTemporal path("PATH", "/nada:" + dir.Ruta());
  EXPECT_EQ(buscarPrograma("mi-prog"), dir / "mi-prog");
  EXPECT_EQ(buscarPrograma("otro"), "");
}

// The watchdog's view of the new version: its end and status seen, an orderly stop asked,
// and a kill for one that ignores it.
TEST(Suelto, VigiladoSeVeTerminarYSeLePuedeParar) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const auto guion = [&](const std::string& nombre, const std::string& cuerpo) {
    const std::string ruta = dir / nombre;
    prueba::escribirArchivo(ruta, "#!/bin/sh\n" + cuerpo);
    ::chmod(ruta.c_str(), 0755);
    return ruta;
  };
  auto sale = lanzarVigilado(guion("sale", "exit 3\n"), {});
  ASSERT_TRUE(sale) << sale.error().Mensaje();
  ASSERT_TRUE(prueba::esperarA([&] { return !(*sale)->Vive(); }, std::chrono::seconds(5)));
  EXPECT_EQ((*sale)->Estado(), 3);

  auto atiende =
      lanzarVigilado(guion("atiende", "trap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n"), {});
  ASSERT_TRUE(atiende);
  EXPECT_TRUE((*atiende)->Vive());
  EXPECT_EQ((*atiende)->Estado(), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the trap is set
  (*atiende)->PedirParada();
  ASSERT_TRUE(prueba::esperarA([&] { return !(*atiende)->Vive(); }, std::chrono::seconds(5)));
  EXPECT_EQ((*atiende)->Estado(), 0);

  auto sordo = lanzarVigilado(guion("sordo", "trap '' TERM\nwhile :; do sleep 0.05; done\n"), {});
  ASSERT_TRUE(sordo);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (*sordo)->PedirParada();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE((*sordo)->Vive());
  (*sordo)->Matar();
  ASSERT_TRUE(prueba::esperarA([&] { return !(*sordo)->Vive(); }, std::chrono::seconds(5)));
  EXPECT_EQ((*sordo)->Estado(), 128 + 9);

  EXPECT_FALSE(lanzarVigilado(dir / "no-existe", {}));
}

}  // namespace
}  // namespace bv
