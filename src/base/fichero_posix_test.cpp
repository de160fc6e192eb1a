// The handle, the durable replace and the stream copy where POSIX says more: permission bits,
// named pipes, close-on-exec, nanosecond times, descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "apoyo/temporal.h"
#include "base/disco.h"
#include "base/fichero.h"

namespace bv {
namespace {

TEST(Anexar, AnadeAlFinalYCreaCon0644) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string f = dir / "salida.bin";
  // The umask belongs to the whole process: fixing it at 022 makes 0644 & ~022 = 0644 hold
  // whatever mask the run inherited.
  const mode_t antes = ::umask(022);
  // The explicit length 4 keeps the NUL byte; built from the bare literal, the string would stop
  // at "uno" and the 7-byte comparison would fail.
  ASSERT_TRUE(AnexarArchivo(f, std::string("uno\0", 4), 0644));
  ASSERT_TRUE(AnexarArchivo(f, "dos", 0644));
  ::umask(antes);
  EXPECT_EQ(prueba::leerArchivo(f), std::string("uno\0dos", 7));
  EXPECT_EQ(prueba::permisos(f), 0644);
}

TEST(Anexar, CarpetaQueFaltaEsErrorYNoCreaNada) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const Hecho r = AnexarArchivo(dir / "no/existe.bin", "x", 0644);
  ASSERT_FALSE(r);
  // The system's wording for ENOENT must reach the message, so that the caller learns the cause
  // and not just that it failed.
  EXPECT_NE(r.error().Mensaje().find("No such file or directory"), std::string::npos)
      << r.error().Mensaje();
  EXPECT_EQ(prueba::permisos(dir / "no"), -1);
}

TEST(Anexar, VaciosNoEscribenPeroSiComprueban) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  // Having no bytes to write does not excuse the path: a missing folder is still an error.
  EXPECT_FALSE(AnexarArchivo(dir / "no/x", "", 0644));
  ASSERT_TRUE(AnexarArchivo(dir / "vacio", "", 0644));
  EXPECT_EQ(prueba::leerArchivo(dir / "vacio"), "");
}

TEST(Anexar, EscriturasConcurrentesLleganEnteras) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string f = dir / "t.bin";
  std::vector<std::thread> hilos;
  for (char c = 'a'; c < 'e'; ++c) {
    // c is captured by value because the loop goes on changing it; f may be captured by reference
    // because the threads are joined before it goes away.
    hilos.emplace_back([&, c] {
      // ASSERT_TRUE returns from the lambda only, so a failed append ends this thread's loop and
      // the size check after the joins comes up short.
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(AnexarArchivo(f, std::string(10000, c), 0644));
    });
  }
  for (auto& t : hilos) t.join();
  const std::string todo = prueba::leerArchivo(f);
  ASSERT_EQ(todo.size(), 4u * 50 * 10000);
  // Each append is 10000 equal letters, so whole appends fall on multiples of 10000. If a "b"
  // write landed after 4000 bytes of an "a" write, that block would hold both letters and differ
  // from 10000 copies of its first.
  for (size_t i = 0; i < todo.size(); i += 10000) {
    EXPECT_EQ(todo.substr(i, 10000), std::string(10000, todo[i])) << "bloque " << i / 10000;
  }
}

TEST(Fichero, AbrirNoEsperaNiAUnaTuberiaNiAUnaCarpeta) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  ASSERT_EQ(::mkfifo((dir / "tuberia").c_str(), 0600), 0);
  prueba::escribirArchivo(dir / "normal", "x");
  struct Caso {
    std::string ruta;
    bool regular;
  } casos[] = {{dir / "tuberia", false}, {dir.Ruta(), false}, {dir / "normal", true}};
  for (const Caso& c : casos) {
    auto f = Fichero::Abrir(c.ruta);  // a pipe without a writer would block here
    ASSERT_TRUE(f) << c.ruta;
    auto d = f->Datos();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->regular, c.regular) << c.ruta;
    // With O_NONBLOCK left on, a read from an empty pipe that has a writer would fail with EAGAIN
    // instead of waiting for data.
    EXPECT_EQ(::fcntl(static_cast<int>(f->Manejador()), F_GETFL) & O_NONBLOCK, 0)
        << "reads block again";
  }
}

TEST(Fichero, NingunManejadorPasaAUnHijo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::escribirArchivo(dir / "a", "x");
  Resultado<Fichero> abiertos[] = {Fichero::Abrir(dir / "a"), Fichero::Crear(dir / "b", 0600),
                                   Fichero::Anexar(dir / "c", 0600)};
  for (auto& f : abiertos) {
    ASSERT_TRUE(f);
    // FD_CLOEXEC is a flag of the descriptor, hence F_GETFD and not F_GETFL. With it set, exec
    // closes the descriptor, so a started program cannot keep the file open.
    EXPECT_NE(::fcntl(static_cast<int>(f->Manejador()), F_GETFD) & FD_CLOEXEC, 0) << f->Ruta();
  }
}

TEST(Fichero, PermisosTrasLaMascara_oExactos) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const mode_t antes = ::umask(022);
  // A new file gets its bits through the mask: 0666 & ~022 = 0644.
  auto f = Fichero::Crear(dir / "nuevo", 0666);
  ::umask(antes);
  ASSERT_TRUE(f);
  EXPECT_EQ(prueba::permisos(dir / "nuevo"), 0644);
  prueba::escribirArchivo(dir / "viejo", "x");
  // Set explicitly, since this call ignores the umask: the old file really has 0666 when Crear
  // asks for 0600.
  std::filesystem::permissions(dir / "viejo", std::filesystem::perms(0666));
  auto g = Fichero::Crear(dir / "viejo", 0600);
  ASSERT_TRUE(g);
  EXPECT_EQ(prueba::permisos(dir / "viejo"), 0666) << "creating keeps an older file's bits";
  ASSERT_TRUE(g->FijarPermisos(0600));
  EXPECT_EQ(prueba::permisos(dir / "viejo"), 0600);
}

TEST(Fichero, HoraConNanosegundos_yElDescriptorEsElDelArchivo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto f = Fichero::Crear(dir / "a", 0600);
  ASSERT_TRUE(f);
  const int fd = static_cast<int>(f->Manejador());
  ASSERT_EQ(::write(fd, "hijo", 4), 4);  // as a child given the handle for its output would
  const struct timespec t[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  // Set after the write, which would itself move the modification time. A time kept only in
  // microseconds would come back as 123456000.
  ASSERT_EQ(::futimens(fd, t), 0);
  auto d = f->Datos();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->tam, 4u);
  EXPECT_EQ(d->segundos, 1700000000);
  EXPECT_EQ(d->nanos, 123456789);
}

TEST(Fichero, ErrorEstandarNoSeCierra) {
  { Fichero e = Fichero::ErrorEstandar(); }
  // F_GETFD gives -1 for a closed descriptor. Had the destructor closed number 2, the next file
  // opened could take that number and receive whatever is written to stderr.
  EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFD), -1);
}

TEST(ReemplazarArchivo, PermisosExactos_AunqueElAnteriorTuvieraMas) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string f = dir / "config.json";
  prueba::escribirArchivo(f, "viejo contenido más largo");
  std::filesystem::permissions(f, std::filesystem::perms(0666));
  // A mask that would show if it took part: 0644 & ~077 = 0600. Bits carried over from the old
  // file would show as 0666 instead.
  const mode_t antes = ::umask(077);
  ASSERT_TRUE(ReemplazarArchivo(f, "nuevo", 0644));
  ::umask(antes);
  EXPECT_EQ(prueba::leerArchivo(f), "nuevo");
  EXPECT_EQ(prueba::permisos(f), 0644) << "not narrowed by the umask either";
  ASSERT_TRUE(ReemplazarArchivo(f, "otro", 0600));
  EXPECT_EQ(prueba::permisos(f), 0600);
}

// POSIX only: Windows refuses to replace a file while a reader has it open, so a reader that
// never stops would starve the writer there.
TEST(ReemplazarArchivo, UnLectorNuncaVeUnaMezcla) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string f = dir / "estado.json";
  // The versions differ in both letter and length, so a mixed, cut or empty read equals neither of
  // them.
  const std::string versiones[] = {std::string(1000, 'a'), std::string(50000, 'b')};
  // Written before the thread starts, so that even the first read finds a file.
  prueba::escribirArchivo(f, versiones[0]);
  std::atomic<bool> fin{false};
  std::thread escritor([&] {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(ReemplazarArchivo(f, versiones[i % 2], 0644));
    fin = true;
  });
  int lecturas = 0;
  while (!fin) {
    auto t = LeerArchivo(f);
    ASSERT_TRUE(t) << t.error().Mensaje();
    EXPECT_TRUE(*t == versiones[0] || *t == versiones[1]) << t->size() << " bytes";
    ++lecturas;
  }
  escritor.join();
  // Without a single read, the checks in the loop would have passed without testing anything.
  EXPECT_GT(lecturas, 0);
}

TEST(CopiarArchivo, CopiaEnteroConPermisosEscribibles) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  std::string grande;
  // 7 is odd, so the low byte of i * 7 runs through all 256 values, NUL and line ends included,
  // before it repeats.
  for (int i = 0; i < 300000; ++i) grande.push_back(static_cast<char>(i * 7));
  prueba::escribirArchivo(dir / "origen", grande);
  ::umask(022);
  // The owner's write bit is added to the bits asked for: 0444 | 0200 = 0644, from which the mask
  // 022 takes nothing.
  ASSERT_TRUE(copiarArchivo(dir / "origen", dir / "destino", 0444));
  EXPECT_EQ(prueba::leerArchivo(dir / "destino"), grande);
  EXPECT_EQ(prueba::permisos(dir / "destino"), 0644);  // the owner can always write
  // An existing, longer destination is truncated.
  prueba::escribirArchivo(dir / "corto", "abc");
  ASSERT_TRUE(copiarArchivo(dir / "corto", dir / "destino", 0644));
  EXPECT_EQ(prueba::leerArchivo(dir / "destino"), "abc");
}

TEST(CopiarArchivo, Errores) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  EXPECT_FALSE(copiarArchivo(dir / "no-existe", dir / "d", 0644));
  EXPECT_EQ(prueba::permisos(dir / "d"), -1);  // nothing created for a missing source
  prueba::escribirArchivo(dir / "o", "x");
  // The source exists here, so the failure comes from the destination's missing folder.
  EXPECT_FALSE(copiarArchivo(dir / "o", dir / "falta/d", 0644));
}

}  // namespace
}  // namespace bv
