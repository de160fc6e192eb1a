// The durable replace on the real disk and, through the test disk, cut by the power at every
// step or failed at each call; and that the test disk's cut really forgets.
#include "base/disco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/carpeta_prueba.h"
#include "base/carpetas.h"
#include "base/disco_falso.h"

namespace bv {
namespace {

using Op = DiscoFalso::Operacion;
using Falla = DiscoFalso::Falla;

// Written straight to the real disk, made durable: what a test starts from.
void preparar(const std::string& ruta, const std::string& datos) { ASSERT_TRUE(ReemplazarArchivo(ruta, datos, 0644)); }

std::optional<std::string> contenido(const std::string& ruta) {
  auto t = LeerArchivo(ruta);
  if (!t) return std::nullopt;
  return *t;
}

TEST(ReemplazarArchivo, ReemplazaSinDejarTemporal_yLaCarpetaDebeExistir) {
  prueba::CarpetaPrueba dir;
  preparar(dir / "config.json", "viejo contenido más largo");
  ASSERT_TRUE(ReemplazarArchivo(dir / "config.json", "nuevo", 0600));
  EXPECT_EQ(contenido(dir / "config.json"), "nuevo");
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"config.json"});

  auto r = ReemplazarArchivo(dir / "falta/x", "y", 0600);
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), NoExiste())) << r.error().Mensaje();
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"config.json"});
  EXPECT_FALSE(LeerArchivo(dir / "falta"));
}

TEST(ReemplazarArchivo, EscritoresALaVezDejanUnaVersionEntera) {
  prueba::CarpetaPrueba dir;
  const std::string f = dir / "estado.json";
  // Versions of different lengths: a mix or a truncation shows as a text none of them is.
  std::vector<std::string> versiones;
  for (int i = 0; i < 4; ++i) versiones.push_back(std::string(1000 + 7000 * i, static_cast<char>('a' + i)));
  preparar(f, versiones[0]);
  std::vector<std::thread> hilos;
  for (const std::string& v : versiones) {
    hilos.emplace_back([&f, &v] {
      for (int i = 0; i < 20; ++i) {
        auto r = ReemplazarArchivo(f, v, 0644);
        EXPECT_TRUE(r) << r.error().Mensaje();
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_NE(std::find(versiones.begin(), versiones.end(), *LeerArchivo(f)), versiones.end());
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"estado.json"});
}

// Cut after each call of the replace in turn: the target holds the whole old file (or, when
// there was none, nothing) until the folder is synced, and the whole new one from then on;
// a temporary never survives, since its name was never made durable.
TEST(ReemplazarArchivo, CorteEnCadaPaso) {
  for (const std::optional<std::string>& viejo : {std::optional<std::string>("versión vieja, más larga"),
                                                   std::optional<std::string>()}) {
    prueba::CarpetaPrueba dir;
    const std::string f = dir / "local.json";
    if (viejo) preparar(f, *viejo);
    int pasos = 0;
    {
      DiscoFalso contar;
      ASSERT_TRUE(ReemplazarArchivo(dir / "ensayo", "x", 0600, contar));
      pasos = contar.Llamadas();
    }
    ASSERT_EQ(pasos, 6) << "create, write, sync, close, rename, sync the folder";
    for (int n = 1; n <= pasos; ++n) {
      DiscoFalso disco;
      disco.CortarTras(n);
      (void)ReemplazarArchivo(f, "nueva", 0600, disco);
      ASSERT_TRUE(disco.Cortado());
      const auto hay = contenido(f);
      if (n < pasos) {
        EXPECT_EQ(hay, viejo) << "cut after call " << n;
      } else {
        EXPECT_EQ(hay, "nueva") << "cut after the folder's sync";
      }
      const std::vector<std::string> solo = hay ? std::vector<std::string>{"ensayo", "local.json"}
                                                : std::vector<std::string>{"ensayo"};
      EXPECT_EQ(dir.Nombres(), solo) << "cut after call " << n;
      if (viejo) preparar(f, *viejo);
      else (void)DiscoDelSistema().Borrar(f);
    }
  }
}

TEST(ReemplazarArchivo, FallosDejanElAnteriorYNingunTemporal) {
  const struct {
    Op op;
    Falla falla;
    const char* texto;
  } casos[] = {
      {Op::Crear, Falla::DiscoLleno, kSinEspacio},   {Op::Escribir, Falla::DiscoLleno, kSinEspacio},
      {Op::Sincronizar, Falla::DiscoLleno, kSinEspacio}, {Op::Sincronizar, Falla::ErrorES, "escribir"},
      {Op::Cerrar, Falla::DiscoLleno, kSinEspacio},  {Op::Renombrar, Falla::DiscoLleno, kSinEspacio},
  };
  for (const auto& c : casos) {
    prueba::CarpetaPrueba dir;
    const std::string f = dir / "config.php";
    preparar(f, "<?php // viejo");
    DiscoFalso disco;
    disco.Fallar(c.op, f, c.falla);
    auto r = ReemplazarArchivo(f, "<?php // nuevo", 0600, disco);
    ASSERT_FALSE(r) << static_cast<int>(c.op);
    EXPECT_NE(r.error().Mensaje().find(c.texto), std::string::npos) << r.error().Mensaje();
    EXPECT_EQ(contenido(f), "<?php // viejo");
    EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"config.php"}) << static_cast<int>(c.op);
    disco.Cortar();
    EXPECT_EQ(contenido(f), "<?php // viejo") << "and nothing half-done surfaces after a cut";
  }
}

TEST(DiscoFalso, ElCorteOlvidaLoQueNoSeSincronizo) {
  prueba::CarpetaPrueba dir;
  const std::string carpeta = carpetaDe(dir / "x");
  preparar(dir / "existente", "durable");
  preparar(dir / "renombrado", "de antes");
  preparar(dir / "borrado", "sigue");
  DiscoFalso disco;

  // Contents: an existing file rewritten without a sync.
  auto f = disco.Crear(dir / "existente", 0644);
  ASSERT_TRUE(f);
  ASSERT_TRUE(disco.Escribir(*f, "sin sincronizar"));
  ASSERT_TRUE(disco.Cerrar(*f));
  // Names: a new file synced but its folder not; a rename and a removal, not synced either.
  auto g = disco.Crear(dir / "nuevo", 0644);
  ASSERT_TRUE(g);
  ASSERT_TRUE(disco.Escribir(*g, "datos"));
  ASSERT_TRUE(disco.Sincronizar(*g));
  ASSERT_TRUE(disco.Cerrar(*g));
  ASSERT_TRUE(disco.Renombrar(dir / "renombrado", dir / "otro-nombre"));
  ASSERT_TRUE(disco.Borrar(dir / "borrado"));
  EXPECT_EQ(contenido(dir / "existente"), "sin sincronizar") << "until the cut, the disk has it all";
  disco.Cortar();
  EXPECT_EQ(contenido(dir / "existente"), "durable");
  EXPECT_EQ(contenido(dir / "renombrado"), "de antes");
  EXPECT_EQ(contenido(dir / "borrado"), "sigue");
  EXPECT_EQ(dir.Nombres(), (std::vector<std::string>{"borrado", "existente", "renombrado"}));

  // Synced, folder too: survives; what is appended afterwards without a sync does not.
  g = disco.Crear(dir / "nuevo", 0644);
  ASSERT_TRUE(g);
  ASSERT_TRUE(disco.Escribir(*g, "datos"));
  ASSERT_TRUE(disco.Sincronizar(*g));
  ASSERT_TRUE(disco.Cerrar(*g));
  ASSERT_TRUE(disco.SincronizarCarpeta(carpeta));
  ASSERT_TRUE(AnexarArchivo(dir / "nuevo", " y más", 0644, disco));
  EXPECT_EQ(contenido(dir / "nuevo"), "datos y más");
  disco.Cortar();
  EXPECT_EQ(contenido(dir / "nuevo"), "datos");
}

TEST(DiscoFalso, MoverSinSincronizarLaCarpetaSeDeshace) {
  prueba::CarpetaPrueba dir;
  preparar(dir / "paquete.zip.parte", "PK nuevo");
  preparar(dir / "paquete.zip", "PK viejo");
  DiscoFalso disco;
  disco.CortarTras(1);  // right after the rename
  EXPECT_FALSE(MoverArchivo(dir / "paquete.zip.parte", dir / "paquete.zip", disco));
  EXPECT_EQ(contenido(dir / "paquete.zip"), "PK viejo");
  EXPECT_EQ(contenido(dir / "paquete.zip.parte"), "PK nuevo");
  DiscoFalso otro;
  ASSERT_TRUE(MoverArchivo(dir / "paquete.zip.parte", dir / "paquete.zip", otro));
  otro.Cortar();
  EXPECT_EQ(contenido(dir / "paquete.zip"), "PK nuevo");
  EXPECT_EQ(dir.Nombres(), std::vector<std::string>{"paquete.zip"});
}

TEST(DiscoFalso, FallaLaLlamadaPedida_yLasDemasNo) {
  prueba::CarpetaPrueba dir;
  preparar(dir / "a", "contenido");
  DiscoFalso disco;
  disco.FallarLlamada(2, Falla::ErrorES);  // open, then the first read
  auto r = LeerArchivo(dir / "a", disco);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje().rfind("leer " + (dir / "a") + ": ", 0), 0u) << r.error().Mensaje();
  EXPECT_EQ(LeerArchivo(dir / "a", disco).ok(), true);
  disco.Fallar(Op::Listar, dir.Ruta(), Falla::DiscoLleno);
  EXPECT_FALSE(disco.Listar(dir.Ruta()));
  EXPECT_TRUE(disco.Listar(carpetaDe(dir.Ruta())));
}

TEST(Disco, ListarEnOrdenDeBytes) {
  prueba::CarpetaPrueba dir;
  // No two names that differ only in case: Windows would take them for one.
  for (const char* n : {"b", "a", "\xc3\xa9", "Z"}) preparar(dir / n, n);
  std::filesystem::create_directory(ruta(dir / "carpeta"));
  auto l = DiscoDelSistema().Listar(dir.Ruta());
  ASSERT_TRUE(l);
  std::vector<std::string> nombres;
  for (const auto& e : *l) nombres.push_back(e.nombre + (e.carpeta ? "/" : ""));
  EXPECT_EQ(nombres, (std::vector<std::string>{"Z", "a", "b", "carpeta/", "\xc3\xa9"}));
  auto falta = DiscoDelSistema().Listar(dir / "falta");
  ASSERT_FALSE(falta);
  EXPECT_TRUE(es(falta.error(), NoExiste()));
}

// A tree written by another program, made durable before it is renamed into use: without
// the sync a cut loses what was written below, with it nothing is lost, however deep.
TEST(SincronizarArbol, LoEscritoDebajoSobreviveAlCorte) {
  prueba::CarpetaPrueba dir;
  ASSERT_TRUE(crearCarpetas(dir / "a/b", 0755));
  const std::vector<std::string> nombres{"uno", "a/dos", "a/b/tres"};
  for (const bool sincronizar : {false, true}) {
    DiscoFalso disco;
    for (const std::string& n : nombres) {
      auto f = disco.Crear(dir / n, 0644);
      ASSERT_TRUE(f);
      ASSERT_TRUE(disco.Escribir(*f, "datos de " + n));
      ASSERT_TRUE(disco.Cerrar(*f));
    }
    if (sincronizar) {
      ASSERT_TRUE(sincronizarArbol(dir.Ruta(), disco));
    }
    disco.Cortar();
    for (const std::string& n : nombres) {
      EXPECT_EQ(contenido(dir / n), sincronizar ? std::optional<std::string>("datos de " + n) : std::nullopt)
          << n << (sincronizar ? " synced" : " not synced");
    }
  }
}

}  // namespace
}  // namespace bv
