// The handle's operations on any platform (also under Wine).
#include "base/fichero.h"

#include <gtest/gtest.h>

#include <string>

#include "base/apoyo_carpetas.h"
#include "base/disco.h"

namespace bv {
namespace {

// Reads from the current position to the end without rewinding, so the result also shows where
// earlier calls left the position.
std::string leerTodo(Fichero& f) {
  std::string t;
  char b[4];  // small, so that reading takes several calls
  for (;;) {
    auto n = f.Leer(b, sizeof b);
    // EXPECT_TRUE records a failure and goes on, so the next line must test n again before reading
    // *n; after an error the text so far is returned.
    EXPECT_TRUE(n) << n.error().Mensaje();
    if (!n || *n == 0) return t;
    t.append(b, *n);
  }
}

TEST(Fichero, CreaEscribeYLeeEnOrdenYEnUnDesplazamiento) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string r = dir / "datos.bin";
  ASSERT_TRUE(ReemplazarArchivo(r, "contenido anterior, más largo que el nuevo", 0644));
  auto f = Fichero::Crear(r, 0644);
  ASSERT_TRUE(f) << f.error().Mensaje();
  ASSERT_TRUE(f->Escribir(std::string("hola\0mundo", 10)));
  ASSERT_TRUE(f->Sincronizar());
  auto d = f->Datos();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->regular);
  EXPECT_EQ(d->tam, 10u);  // the old, longer content is gone
  // A loose floor: it catches a time left at 0 or counted from another epoch.
  EXPECT_GT(d->segundos, 1700000000);
  EXPECT_GE(d->nanos, 0);
  EXPECT_LT(d->nanos, 1000000000);
  ASSERT_TRUE(f->Cerrar());
  EXPECT_TRUE(f->Cerrar()) << "closing twice is harmless";
  EXPECT_FALSE(f->Escribir("x"));

  auto l = Fichero::Abrir(r);
  ASSERT_TRUE(l);
  char b[8] = {};
  // Offset 5 skips "hola" and its NUL. Only 5 bytes remain for a buffer of 8: a short read is a
  // success, and *n tells how much of b is valid.
  auto n = l->LeerEn(b, sizeof b, 5);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(b, *n), "mundo");
  EXPECT_EQ(leerTodo(*l), std::string("hola\0mundo", 10)) << "LeerEn leaves the position alone";
  // Offset 10 is exactly the file's size: reading at the end gives 0 bytes, not an error.
  n = l->LeerEn(b, sizeof b, 10);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  // The previous leerTodo left the position at the end; without rewinding, the next one would
  // return an empty text.
  ASSERT_TRUE(l->Rebobinar());
  EXPECT_EQ(leerTodo(*l), std::string("hola\0mundo", 10));
}

TEST(Fichero, AnexarAnadeAlFinal_yVaciosSoloComprueban) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string r = dir / "salida.bin";
  ASSERT_TRUE(AnexarArchivo(r, std::string("uno\0", 4), 0644));
  // An empty append between the two must leave no trace: 4 + 0 + 3 = 7 bytes.
  ASSERT_TRUE(AnexarArchivo(r, "", 0644));
  ASSERT_TRUE(AnexarArchivo(r, "dos", 0644));
  EXPECT_EQ(*LeerArchivo(r), std::string("uno\0dos", 7));
  EXPECT_FALSE(AnexarArchivo(dir / "no/x", "", 0644));
}

TEST(Fichero, ErroresNombranLaRuta_yDicenSiFalta) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  struct Caso {
    const char* que;
    Resultado<Fichero> r;
  } casos[] = {
      {"abrir", Fichero::Abrir(dir / "falta")},
      {"crear", Fichero::Crear(dir / "no/existe", 0644)},
      {"abrir", Fichero::Anexar(dir / "no/existe", 0644)},
  };
  for (const Caso& c : casos) {
    ASSERT_FALSE(c.r) << c.que;
    // rfind from position 0 can match only at the start, so this demands that the message begin
    // with the verb and the folder's path.
    EXPECT_EQ(c.r.error().Mensaje().rfind(std::string(c.que) + " " + dir.Ruta(), 0), 0u)
        << c.r.error().Mensaje();
    // A missing parent folder counts as not existing, just like a missing file.
    EXPECT_TRUE(es(c.r.error(), NoExiste())) << c.r.error().Mensaje();
  }
  EXPECT_TRUE(prueba::nombres(dir.Ruta()).empty()) << "a failed creation makes nothing";
  // An error made from a message alone carries no cause, so it must not pass for a missing file.
  EXPECT_FALSE(es(Error("otra cosa"), NoExiste()));
}

TEST(Fichero, MoverPasaElManejador) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto f = Fichero::Crear(dir / "a", 0644);
  ASSERT_TRUE(f);
  Fichero movido = std::move(*f);
  EXPECT_FALSE(f->Abierto());
  EXPECT_FALSE(f->Escribir("x")) << "the moved-from object has no handle";
  ASSERT_TRUE(movido.Escribir("por el nuevo"));
  auto otro = Fichero::Crear(dir / "b", 0644);
  ASSERT_TRUE(otro);
  movido = std::move(*otro);  // closes "a"
  ASSERT_TRUE(movido.Escribir("b"));
  ASSERT_TRUE(movido.Cerrar());
  // Each text must be in the file whose handle movido held at the time of writing.
  EXPECT_EQ(*LeerArchivo(dir / "a"), "por el nuevo");
  EXPECT_EQ(*LeerArchivo(dir / "b"), "b");
}

}  // namespace
}  // namespace bv
