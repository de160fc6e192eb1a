#include "print_agent/impresos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/temporal.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::int64_t>;

class ImpresosTest : public testing::Test {
 protected:
  std::unique_ptr<Impresos> abrir() { return Impresos::Nuevos(ruta_, reloj_); }

  prueba::CarpetaTemporal dir_;
  const std::string ruta_ = dir_ / "datos/impresos.json";  // the folder is made on the first write
  RelojFalso reloj_;
  const Config a_{"http://usuario:clave@127.0.0.1:9181", "secreto-a"};
  const Config b_{"http://127.0.0.1:9182", "secreto-b"};
};

TEST_F(ImpresosTest, PorColaHastaQueSeQuita_ySobreviveAlArranque) {
  auto r = abrir();
  ASSERT_TRUE(r->Anotar(a_, 7));
  ASSERT_TRUE(r->Anotar(a_, 8));
  ASSERT_TRUE(r->Anotar(b_, 7));
  // The same address with another token is another queue.
  const Config otroToken{a_.URL, "secreto-nuevo"};
  EXPECT_FALSE(r->Contiene(otroToken, 7));
  EXPECT_TRUE(r->Contiene(a_, 7));
  EXPECT_FALSE(r->Contiene(a_, 9));

  r->Quitar(a_, 7);
  EXPECT_FALSE(r->Contiene(a_, 7));
  EXPECT_TRUE(r->Contiene(b_, 7));

  // The removal alone does not touch the disk; Guardar writes it.
  EXPECT_EQ(abrir()->Pendientes(a_), (Ids{7, 8}));
  ASSERT_TRUE(r->Guardar());
  auto otra = abrir();
  EXPECT_EQ(otra->Pendientes(a_), (Ids{8}));
  EXPECT_EQ(otra->Pendientes(b_), (Ids{7}));

  // Neither address nor token reaches the file, and it is the owner's alone.
  const std::string texto = prueba::leerArchivo(ruta_);
  for (const char* secreto : {"secreto", "clave", "127.0.0.1"}) EXPECT_EQ(texto.find(secreto), std::string::npos) << texto;
  struct stat st {};
  ASSERT_EQ(::stat(ruta_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ImpresosTest, LosUltimos200_yNingunoDeMasDe24Horas) {
  auto r = abrir();
  for (std::int64_t id = 1; id <= 201; ++id) ASSERT_TRUE(r->Anotar(a_, id));
  const auto p = r->Pendientes(a_);
  ASSERT_EQ(p.size(), kMaxImpresos);
  EXPECT_EQ(p.front(), 2);
  EXPECT_EQ(abrir()->Pendientes(a_).size(), kMaxImpresos);

  ASSERT_TRUE(r->Anotar(b_, 1));
  reloj_.Avanzar(23h);
  ASSERT_TRUE(r->Anotar(b_, 2));
  reloj_.Avanzar(1h + 1s);
  EXPECT_EQ(r->Pendientes(b_), (Ids{2}));
  EXPECT_TRUE(r->Pendientes(a_).empty());
  // Also read back from disk after a day: a POS that numbers from 1 again is not blocked.
  ASSERT_TRUE(r->Guardar());
  reloj_.Avanzar(24h);
  EXPECT_TRUE(abrir()->Pendientes(b_).empty());
}

TEST_F(ImpresosTest, RelojAtrasadoDiasNoLosGuardaParaSiempre) {
  reloj_.Avanzar(24h * 30);
  ASSERT_TRUE(abrir()->Anotar(a_, 1));
  // Read on a clock 30 days behind the one that wrote it: the entry is not kept for a month.
  RelojFalso atrasado;
  EXPECT_TRUE(Impresos::Nuevos(ruta_, atrasado)->Pendientes(a_).empty());
  reloj_.Avanzar(-1h * 23);
  EXPECT_EQ(abrir()->Pendientes(a_), (Ids{1}));  // a few hours either way still count
}

TEST_F(ImpresosTest, ArchivoIlegibleSeApartaYSeEmpiezaVacio) {
  for (const std::string malo : {"no es json", "[]", R"({"x":[{"id":"7","hora":1}]})", R"({"x":{"id":7}})",
                                 R"({"x":[{"id":7}]})"}) {
    std::filesystem::remove_all(dir_ / "datos");
    std::filesystem::create_directories(dir_ / "datos");
    prueba::escribirArchivo(ruta_, malo);
    auto r = abrir();
    EXPECT_TRUE(r->Pendientes(a_).empty()) << malo;
    EXPECT_EQ(prueba::leerArchivo(ruta_ + ".roto"), malo);
    // And it works on: the next write makes a sound file.
    ASSERT_TRUE(r->Anotar(a_, 3)) << malo;
    EXPECT_EQ(abrir()->Pendientes(a_), (Ids{3})) << malo;
  }
}

TEST_F(ImpresosTest, SinRutaSoloEnMemoria) {
  auto r = Impresos::Nuevos("", reloj_);
  ASSERT_TRUE(r->Anotar(a_, 1));
  EXPECT_TRUE(r->Contiene(a_, 1));
  EXPECT_TRUE(r->Guardar());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "datos"));
}

}  // namespace
}  // namespace bv
