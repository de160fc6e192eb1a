// The durable replace on the real disk and, through the test disk, cut by the power at every
// step or failed at each call; and that the test disk's cut really forgets.
#include "base/disco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/apoyo_carpetas.h"
#include "base/carpetas.h"
#include "base/disco_falso.h"
#include "base/rutas.h"

namespace bv {
namespace {

using Op = DiscoFalso::Operacion;
using Falla = DiscoFalso::Falla;

// Written straight to the real disk, made durable: what a test starts from.
void preparar(const std::string& ruta, const std::string& datos) {
  ASSERT_TRUE(ReemplazarArchivo(ruta, datos, 0644));
}

std::optional<std::string> contenido(const std::string& ruta) {
  auto t = LeerArchivo(ruta);
  if (!t) return std::nullopt;
  return *t;
}

TEST(ReemplazarArchivo, ReemplazaSinDejarTemporal_yLaCarpetaDebeExistir) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  preparar(dir / "config.json", "viejo contenido más largo");
  ASSERT_TRUE(ReemplazarArchivo(dir / "config.json", "nuevo", 0600));
  EXPECT_EQ(contenido(dir / "config.json"), "nuevo");
  EXPECT_EQ(prueba::nombres(dir.Ruta()), std::vector<std::string>{"config.json"});

  auto r = ReemplazarArchivo(dir / "falta/x", "y", 0600);
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), NoExiste())) << r.error().Mensaje();
  EXPECT_EQ(prueba::nombres(dir.Ruta()), std::vector<std::string>{"config.json"});
  EXPECT_FALSE(LeerArchivo(dir / "falta"));
}

TEST(ReemplazarArchivo, EscritoresALaVezDejanUnaVersionEntera) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string f = dir / "estado.json";
  // Versions of different lengths: a mix or a truncation shows as a text none of them is.
  std::vector<std::string> versiones;
  for (int i = 0; i < 4; ++i)
    versiones.push_back(std::string(1000 + 7000 * i, static_cast<char>('a' + i)));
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
  EXPECT_EQ(prueba::nombres(dir.Ruta()), std::vector<std::string>{"estado.json"});
}

// Cut after each call of the replace in turn: the target holds the whole old file (or, when
// there was none, nothing) until the folder is synced, and the whole new one from then on;
// a temporary never survives, since its name was never made durable.
TEST(ReemplazarArchivo, CorteEnCadaPaso) {
  for (const std::optional<std::string>& viejo :
       {std::optional<std::string>("versión vieja, más larga"), std::optional<std::string>()}) {
    CarpetaPrivada dir = prueba::carpetaTemporal();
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
      EXPECT_EQ(prueba::nombres(dir.Ruta()), solo) << "cut after call " << n;
      if (viejo)
        preparar(f, *viejo);
      else
        (void)DiscoDelSistema().Borrar(f);
    }
  }
}

TEST(ReemplazarArchivo, FallosDejanElAnteriorYNingunTemporal) {
  const struct {
    Op op;
    Falla falla;
    const char* texto;
  } casos[] = {
      {Op::Crear, Falla::DiscoLleno, kSinEspacio},
      {Op::Escribir, Falla::DiscoLleno, kSinEspacio},
      {Op::Sincronizar, Falla::DiscoLleno, kSinEspacio},
      {Op::Sincronizar, Falla::ErrorES, "escribir"},
      {Op::Cerrar, Falla::DiscoLleno, kSinEspacio},
      {Op::Renombrar, Falla::DiscoLleno, kSinEspacio},
  };
  for (const auto& c : casos) {
    CarpetaPrivada dir = prueba::carpetaTemporal();
    const std::string f = dir / "config.php";
    preparar(f, "<?php // viejo");
    DiscoFalso disco;
    disco.Fallar(c.op, f, c.falla);
    auto r = ReemplazarArchivo(f, "<?php // nuevo", 0600, disco);
    ASSERT_FALSE(r) << static_cast<int>(c.op);
    EXPECT_NE(r.error().Mensaje().find(c.texto), std::string::npos) << r.error().Mensaje();
    EXPECT_EQ(contenido(f), "<?php // viejo");
    EXPECT_EQ(prueba::nombres(dir.Ruta()), std::vector<std::string>{"config.php"})
        << static_cast<int>(c.op);
    disco.Cortar();
    EXPECT_EQ(contenido(f), "<?php // viejo") << "and nothing half-done surfaces after a cut";
  }
}

TEST(DiscoFalso, ElCorteOlvidaLoQueNoSeSincronizo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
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
  EXPECT_EQ(contenido(dir / "existente"), "sin sincronizar")
      << "until the cut, the disk has it all";
  disco.Cortar();
  EXPECT_EQ(contenido(dir / "existente"), "durable");
  EXPECT_EQ(contenido(dir / "renombrado"), "de antes");
  EXPECT_EQ(contenido(dir / "borrado"), "sigue");
  EXPECT_EQ(prueba::nombres(dir.Ruta()),
            (std::vector<std::string>{"borrado", "existente", "renombrado"}));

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
  CarpetaPrivada dir = prueba::carpetaTemporal();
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
  EXPECT_EQ(prueba::nombres(dir.Ruta()), std::vector<std::string>{"paquete.zip"});
}

TEST(DiscoFalso, FallaLaLlamadaPedida_yLasDemasNo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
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
  CarpetaPrivada dir = prueba::carpetaTemporal();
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
  CarpetaPrivada dir = prueba::carpetaTemporal();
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
      EXPECT_EQ(contenido(dir / n),
                sincronizar ? std::optional<std::string>("datos de " + n) : std::nullopt)
          << n << (sincronizar ? " synced" : " not synced");
    }
  }
}

// The tree under carpeta as one line: "nombre/" for a folder, "nombre=contenido" for a file,
// in byte order, depth first.
std::string arbol(const std::string& carpeta, const std::string& prefijo = "") {
  std::string t;
  auto l = DiscoDelSistema().Listar(carpeta);
  if (!l) return "<" + l.error().Mensaje() + ">";
  for (const EntradaCarpeta& e : *l) {
    const std::string r = carpeta + "/" + e.nombre;
    if (e.carpeta) {
      t += prefijo + e.nombre + "/ " + arbol(r, prefijo + e.nombre + "/");
    } else {
      t += prefijo + e.nombre + "=" + contenido(r).value_or("?") + " ";
    }
  }
  return t;
}

// What a tree of the shop's looks like before each folder operation: untouched, so durable.
void prepararArbol(const CarpetaPrivada& dir) {
  ASSERT_TRUE(crearCarpetas(dir / "vieja/a", 0755));
  preparar(dir / "vieja/a/f", "datos");
  preparar(dir / "vieja/g", "más");
}
const char kViejo[] = "vieja/ vieja/a/ vieja/a/f=datos vieja/g=más ";

// Each folder operation cut by the power before and after the folder sync that makes it
// durable: until then the cut takes the tree back to what it was, files within included;
// from then on it keeps the change.
TEST(Carpetas, LoQueDejaElCorteDeCadaOperacion) {
  const struct {
    const char* nombre;
    std::function<Hecho(const std::string& dir, Disco& disco)> hacer;
    std::function<Hecho(const std::string& dir, Disco& disco)> sincronizar;
    const char* despues;
  } casos[] = {
      {"crear con sus padres y un archivo dentro",
       [](const std::string& d, Disco& disco) -> Hecho {
         if (auto r = crearCarpetas(d + "/nueva/sub", 0755, disco); !r) return r;
         return ReemplazarArchivo(d + "/nueva/sub/f", "nuevo", 0644, disco);  // syncs sub
       },
       [](const std::string& d, Disco& disco) -> Hecho {
         if (auto r = disco.SincronizarCarpeta(d + "/nueva"); !r) return r;
         return disco.SincronizarCarpeta(d);
       },
       "nueva/ nueva/sub/ nueva/sub/f=nuevo vieja/ vieja/a/ vieja/a/f=datos vieja/g=más "},
      {"borrar el árbol",
       [](const std::string& d, Disco& disco) { return borrarArbol(d + "/vieja", disco); },
       [](const std::string& d, Disco& disco) { return disco.SincronizarCarpeta(d); }, ""},
      {"mover la carpeta",
       [](const std::string& d, Disco& disco) {
         return disco.RenombrarCarpeta(d + "/vieja", d + "/movida");
       },
       [](const std::string& d, Disco& disco) { return disco.SincronizarCarpeta(d); },
       "movida/ movida/a/ movida/a/f=datos movida/g=más "},
      {"mover la carpeta con moverCarpeta, que sincroniza",
       [](const std::string& d, Disco& disco) {
         return moverCarpeta(d + "/vieja", d + "/movida", disco);
       },
       [](const std::string&, Disco&) -> Hecho { return {}; },
       "movida/ movida/a/ movida/a/f=datos movida/g=más "},
      {"borrar el árbol y poner otra carpeta en su nombre",
       [](const std::string& d, Disco& disco) -> Hecho {
         if (auto r = crearCarpetas(d + "/otra.nuevo", 0755, disco); !r) return r;
         if (auto r = ReemplazarArchivo(d + "/otra.nuevo/h", "otra", 0644, disco); !r) return r;
         if (auto r = borrarArbol(d + "/vieja", disco); !r) return r;
         return disco.RenombrarCarpeta(d + "/otra.nuevo", d + "/vieja");
       },
       [](const std::string& d, Disco& disco) { return disco.SincronizarCarpeta(d); },
       "vieja/ vieja/h=otra "},
  };
  for (const auto& c : casos) {
    for (const bool sincronizar : {false, true}) {
      SCOPED_TRACE(std::string(c.nombre) + (sincronizar ? ", sincronizado" : ", sin sincronizar"));
      CarpetaPrivada dir = prueba::carpetaTemporal();
      prepararArbol(dir);
      DiscoFalso disco;
      ASSERT_TRUE(c.hacer(dir.Ruta(), disco));
      if (sincronizar) {
        ASSERT_TRUE(c.sincronizar(dir.Ruta(), disco));
      }
      EXPECT_EQ(arbol(dir.Ruta()), c.despues) << "until the cut, the disk has it all";
      disco.Cortar();
      const bool durable =
          sincronizar || std::string(c.nombre).find("moverCarpeta") != std::string::npos;
      EXPECT_EQ(arbol(dir.Ruta()), durable ? std::string(c.despues) : std::string(kViejo));
    }
  }
}

// A failure in each folder operation stops it there with the disk's own words, and a cut
// afterwards brings back whatever of the tree it had already removed.
TEST(Carpetas, FalloEnCadaOperacion) {
  // A rule on the path given, or, where the path would match earlier calls too, the failure
  // of the nth call.
  const struct {
    Op op;
    const char* donde;
    int llamada;
    std::function<Hecho(const std::string& dir, Disco& disco)> hacer;
    const char* queda;
  } casos[] = {
      {Op::CrearCarpeta, "nueva", 0,
       [](const std::string& d, Disco& disco) {
         return crearCarpetas(d + "/nueva/sub", 0755, disco);
       },
       kViejo},
      {Op::CrearCarpeta, "nueva/sub", 3,  // sub is missing its parent, nueva is made, then sub
       [](const std::string& d, Disco& disco) {
         return crearCarpetas(d + "/nueva/sub", 0755, disco);
       },
       "nueva/ vieja/ vieja/a/ vieja/a/f=datos vieja/g=más "},
      {Op::Borrar, "vieja/g", 0,
       [](const std::string& d, Disco& disco) { return borrarArbol(d + "/vieja", disco); },
       "vieja/ vieja/g=más "},
      {Op::BorrarCarpeta, "vieja/a", 0,
       [](const std::string& d, Disco& disco) { return borrarArbol(d + "/vieja", disco); },
       "vieja/ vieja/a/ vieja/g=más "},
      {Op::Listar, "vieja/a", 0,
       [](const std::string& d, Disco& disco) { return borrarArbol(d + "/vieja", disco); }, kViejo},
      {Op::RenombrarCarpeta, "movida", 0,
       [](const std::string& d, Disco& disco) {
         return moverCarpeta(d + "/vieja", d + "/movida", disco);
       },
       kViejo},
      {Op::SincronizarCarpeta, "", 0,
       [](const std::string& d, Disco& disco) {
         return moverCarpeta(d + "/vieja", d + "/movida", disco);
       },
       "movida/ movida/a/ movida/a/f=datos movida/g=más "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + c.donde);
    CarpetaPrivada dir = prueba::carpetaTemporal();
    prepararArbol(dir);
    DiscoFalso disco;
    if (c.llamada != 0) {
      disco.FallarLlamada(c.llamada, Falla::DiscoLleno);
    } else {
      disco.Fallar(c.op, c.donde[0] == '\0' ? dir.Ruta() : dir.Ruta() + "/" + c.donde,
                   Falla::DiscoLleno);
    }
    auto r = c.hacer(dir.Ruta(), disco);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Mensaje().find(kSinEspacio), std::string::npos) << r.error().Mensaje();
    EXPECT_EQ(arbol(dir.Ruta()), c.queda);
    disco.Cortar();
    EXPECT_EQ(arbol(dir.Ruta()), kViejo) << "and a cut undoes what was done before the failure";
  }
}

TEST(Carpetas, CrearBuscaLosPadresQueFaltan_yNoAceptaUnArchivo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  DiscoFalso disco;
  ASSERT_TRUE(crearCarpetas(dir / "a/b/c", 0755, disco));
  EXPECT_EQ(disco.Llamadas(), 5) << "c and b find no parent, then a, b and c are made";
  const int antes = disco.Llamadas();
  ASSERT_TRUE(crearCarpetas(dir / "a/b/c", 0755, disco));
  EXPECT_EQ(disco.Llamadas() - antes, 1) << "already there: one call, nothing above it asked";
  preparar(dir / "f", "x");
  EXPECT_FALSE(crearCarpetas(dir / "f", 0755, disco));
  EXPECT_FALSE(crearCarpetas(dir / "f/g", 0755, disco));
  EXPECT_EQ(arbol(dir.Ruta()), "a/ a/b/ a/b/c/ f=x ");
  EXPECT_TRUE(borrarArbol(dir / "f", disco)) << "a file alone goes too";
  EXPECT_TRUE(borrarArbol(dir / "no/hay", disco)) << "nothing there is no error";
  EXPECT_EQ(arbol(dir.Ruta()), "a/ a/b/ a/b/c/ ");
}

// The one temporary folder of code and tests: in the system's own temporary folder, a name of
// its own each time, and gone with all it holds.
TEST(CarpetaPrivada, EnLaTemporalDelSistema_ySeVaConTodo) {
  std::string r;
  {
    auto c = CarpetaPrivada::EnTemporal("bv-prueba-");
    ASSERT_TRUE(c) << c.error().Mensaje();
    auto otra = CarpetaPrivada::EnTemporal("bv-prueba-");
    ASSERT_TRUE(otra);
    EXPECT_NE(c->Ruta(), otra->Ruta());
    r = c->Ruta();
    EXPECT_EQ(r.rfind(textoRuta(std::filesystem::temp_directory_path()), 0), 0u) << r;
    EXPECT_EQ(textoRuta(ruta(r).filename()).rfind("bv-prueba-", 0), 0u) << r;
    ASSERT_TRUE(crearCarpetas(*c / "a/b", 0700));
    preparar(*c / "a/b/f", "datos");
    preparar(*c / "g", "más");
    EXPECT_EQ(prueba::nombres(r), (std::vector<std::string>{"a", "g"}));
  }
  EXPECT_FALSE(DiscoDelSistema().Listar(r));
}

}  // namespace
}  // namespace bv
