#include "print_agent/impresos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "apoyo/temporal.h"
#include "base/disco_falso.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::int64_t>;

class ImpresosTest : public testing::Test {
 protected:
  std::unique_ptr<Impresos> abrir() { return Impresos::Nuevos(ruta_, reloj_); }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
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
  for (const char* secreto : {"secreto", "clave", "127.0.0.1"})
    EXPECT_EQ(texto.find(secreto), std::string::npos) << texto;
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
  for (const std::string malo :
       {"no es json", "[]", R"({"x":[{"id":"7","hora":1}]})", R"({"x":{"id":7}})",
        R"({"x":[{"id":7}]})", "", "{}\nbasura\n{\"-\":\"x\",\"id\":1}\n",
        "{}\n{\"+\":\"x\",\"id\":1}\n"}) {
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

// A line damaged in the middle of the journal (not a cut: the lines after it were synced)
// sets the file aside, but what the lines before it said is kept: those jobs are still
// reported done instead of printed again.
TEST_F(ImpresosTest, LineaDanadaEnMedioConservaLoAnterior) {
  {
    auto r = abrir();
    for (std::int64_t id = 1; id <= 4; ++id) ASSERT_TRUE(r->Anotar(a_, id));
  }
  const std::string texto = prueba::leerArchivo(ruta_);
  std::vector<std::string> lineas;
  for (std::size_t i = 0, j; (j = texto.find('\n', i)) != std::string::npos; i = j + 1) {
    lineas.push_back(texto.substr(i, j - i));
  }
  ASSERT_EQ(lineas.size(), 4u);  // the record with job 1, then jobs 2, 3 and 4 appended
  ASSERT_EQ(lineas[1].substr(0, 6), R"({"+":")");
  const std::string digesto = lineas[1].substr(6, 64);
  struct Caso {
    std::size_t linea;
    std::string en;
    Ids quedan;
  };
  for (const Caso& caso :
       {Caso{1, "basura", Ids{1}}, Caso{2, "{\"+\":", Ids{1, 2}}, Caso{2, R"({"-":7})", Ids{1, 2}},
        // A change that names job 1 again without its time must not take it away.
        Caso{2, R"({"+":")" + digesto + R"(","id":1})", Ids{1, 2}}, Caso{0, "no es json", Ids{}}}) {
    SCOPED_TRACE(caso.en);
    std::filesystem::remove(ruta_ + ".roto");
    std::vector<std::string> danadas = lineas;
    danadas[caso.linea] = caso.en;
    std::string malo;
    for (const auto& l : danadas) malo += l + "\n";
    prueba::escribirArchivo(ruta_, malo);
    auto r = abrir();
    EXPECT_EQ(r->Pendientes(a_), caso.quedan);
    EXPECT_EQ(prueba::leerArchivo(ruta_ + ".roto"), malo);
    // The next write makes a sound file of what was kept.
    ASSERT_TRUE(r->Anotar(a_, 9));
    Ids despues = caso.quedan;
    despues.push_back(9);
    EXPECT_EQ(abrir()->Pendientes(a_), despues);
  }
}

// One appended line and one sync a job once the journal is open; the whole record rewritten
// at the first write and when the journal grows long, and read back the same either way.
TEST_F(ImpresosTest, DiarioUnaSincronizacionPorTrabajo_yReescritoCadaTanto) {
  DiscoFalso disco;
  auto r = Impresos::Nuevos(ruta_, reloj_, disco);
  ASSERT_TRUE(r->Anotar(a_, 1));
  EXPECT_EQ(prueba::leerArchivo(ruta_).find('\n'), prueba::leerArchivo(ruta_).size() - 1);
  std::int64_t id = 1;
  int lineas = 1;
  while (lineas < kLineasDiario) {
    r->Quitar(a_, id);
    const int antes = disco.Llamadas();
    ASSERT_TRUE(r->Anotar(a_, ++id));
    EXPECT_EQ(disco.Llamadas() - antes, 2) << "trabajo " << id;  // one write, one sync
    lineas += 2;
  }
  const std::string largo = prueba::leerArchivo(ruta_);
  EXPECT_EQ(std::count(largo.begin(), largo.end(), '\n'), lineas);
  EXPECT_EQ(abrir()->Pendientes(a_), (Ids{id}));
  ASSERT_TRUE(r->Anotar(b_, 1));
  const std::string corto = prueba::leerArchivo(ruta_);
  EXPECT_EQ(std::count(corto.begin(), corto.end(), '\n'), 1);
  auto leido = abrir();
  EXPECT_EQ(leido->Pendientes(a_), (Ids{id}));
  EXPECT_EQ(leido->Pendientes(b_), (Ids{1}));
}

// A cut in the middle of an append leaves half a line at the end: that job was never
// durable, so it is dropped, and the next write does not build on the broken line.
TEST_F(ImpresosTest, LineaAMediasAlFinalSeDescarta) {
  ASSERT_TRUE(abrir()->Anotar(a_, 1));
  {
    auto r = abrir();
    ASSERT_TRUE(r->Anotar(a_, 2));
    ASSERT_TRUE(r->Anotar(a_, 3));
  }
  std::string texto = prueba::leerArchivo(ruta_);
  ASSERT_EQ(texto.back(), '\n');
  // Only the newline missing: the line is whole, and stands.
  for (const auto& [corte, quedan] :
       {std::pair{size_t{1}, Ids{1, 2, 3}}, std::pair{size_t{10}, Ids{1, 2}},
        std::pair{size_t{40}, Ids{1, 2}}}) {
    prueba::escribirArchivo(ruta_, texto.substr(0, texto.size() - corte));
    auto r = abrir();
    EXPECT_EQ(r->Pendientes(a_), quedan) << corte;
    EXPECT_FALSE(std::filesystem::exists(ruta_ + ".roto"));
    ASSERT_TRUE(r->Anotar(a_, 4));
    Ids despues = quedan;
    despues.push_back(4);
    EXPECT_EQ(abrir()->Pendientes(a_), despues) << corte;
  }
  // A record of one whole document, without the newline, reads as it is (the restart above
  // wrote 1 and 2 whole).
  prueba::escribirArchivo(ruta_, texto.substr(0, texto.find('\n')));
  EXPECT_EQ(abrir()->Pendientes(a_), (Ids{1, 2}));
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
