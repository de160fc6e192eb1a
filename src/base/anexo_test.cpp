/*
 * Checks appending against real files in a temporary folder: exact bytes and permission bits, a
 * failed open, empty data, and blocks from several threads. The tests go through `anexarArchivo`,
 * so each call opens, writes and closes.
 */
#include "base/anexo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Anexo, AnadeAlFinalYCreaCon0644) {
  prueba::CarpetaTemporal dir;
  const std::string f = dir / "salida.bin";
  // A fixed umask makes the resulting mode predictable: 0644 with the bits of 022 taken away is
  // still 0644.
  const mode_t antes = ::umask(022);
  // The explicit length of 4 keeps the NUL, which a plain literal would drop.
  ASSERT_TRUE(anexarArchivo(f, std::string("uno\0", 4), 0644));
  ASSERT_TRUE(anexarArchivo(f, "dos", 0644));
  ::umask(antes);
  EXPECT_EQ(prueba::leerArchivo(f), std::string("uno\0dos", 7));
  EXPECT_EQ(prueba::permisos(f), 0644);
}

TEST(Anexo, CarpetaQueFaltaEsErrorYNoCreaNada) {
  prueba::CarpetaTemporal dir;
  const Hecho r = anexarArchivo(dir / "no/existe.bin", "x", 0644);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("No such file or directory"), std::string::npos)
      << r.error().Mensaje();
  EXPECT_EQ(prueba::permisos(dir / "no"), -1);
}

TEST(Anexo, VaciosNoEscribenPeroSiComprueban) {
  prueba::CarpetaTemporal dir;
  EXPECT_FALSE(anexarArchivo(dir / "no/x", "", 0644));
  ASSERT_TRUE(anexarArchivo(dir / "vacio", "", 0644));
  EXPECT_EQ(prueba::leerArchivo(dir / "vacio"), "");
}

TEST(Anexo, EscriturasConcurrentesLleganEnteras) {
  prueba::CarpetaTemporal dir;
  const std::string f = dir / "t.bin";
  std::vector<std::thread> hilos;
  for (char c = 'a'; c < 'e'; ++c) {
    hilos.emplace_back([&, c] {
      // Every call opens a handle of its own, so it is the system's append that keeps the blocks
      // apart, not a shared object.
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(anexarArchivo(f, std::string(10000, c), 0644));
    });
  }
  for (auto& t : hilos) t.join();
  const std::string todo = prueba::leerArchivo(f);
  ASSERT_EQ(todo.size(), 4u * 50 * 10000);
  // Blocks may land in any order, but each must repeat its own first byte for all its 10000.
  for (size_t i = 0; i < todo.size(); i += 10000) {
    EXPECT_EQ(todo.substr(i, 10000), std::string(10000, todo[i])) << "bloque " << i / 10000;
  }
}

}  // namespace
}  // namespace bv
