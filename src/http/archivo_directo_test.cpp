// The file part alone on a fake connection (cauce_falso.h): what it leaves to the handler
// untouched, the exact head it writes, and how it finishes (kept, or closed when the client
// or the file goes away), never touching the connection afterwards.
#include "http/archivo_directo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/reloj.h"
#include "http/apoyo_carpeta.h"
#include "http/cauce_falso.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using prueba::CauceFalso;

constexpr auto kSinDatos = 300ms;

using Carpeta = prueba::CarpetaDeArchivos;

class EnvioArchivo : public testing::Test {
 protected:
  // The part built on a fake connection for this request; whether it took the request.
  bool servir(const std::string& cabeza) {
    c_ = std::make_unique<CauceFalso>(cabeza);
    if (!c_->CabezaValida()) ADD_FAILURE() << cabeza;
    envio_.emplace(*c_, archivos_, abiertos_, kSinDatos);
    bool servido = false;
    c_->EnElHilo([&] { servido = envio_->Servir(); });
    return servido;
  }
  void TearDown() override {
    c_.reset();  // first: what the part left pending never runs
    envio_.reset();
  }
  // Once the part has finished: nothing of it still holds the connection (each step lets go
  // of it as it returns).
  void sinRetenciones() { EXPECT_EQ(c_->RetencionesAlFinal(), 0); }

  Carpeta dir_;
  ArchivosAbiertos abiertos_{8, 1s, [] { return RelojReal().AhoraMonotono(); }};
  // Assets under /f/ of the folder; /lanza throws, as a broken lookup would.
  ArchivoDirecto archivos_ = [this](const CabecerasEntrantes& p) -> std::string {
    const std::string_view r = vista(p.target());
    if (r == "/lanza") throw std::runtime_error("roto");
    return r.starts_with("/f/") ? (dir_.ruta / std::string(r.substr(3))).string() : "";
  };
  std::unique_ptr<CauceFalso> c_;
  std::optional<detalle::EnvioArchivo> envio_;
};

// What is not a plain file request goes to the handler with the connection as it was: no
// byte written, no deadline set, nothing finished, nothing left holding it.
TEST_F(EnvioArchivo, LoQueNoEsUnArchivoQuedaParaElManejador) {
  dir_.escribir("a.css", "a{}");
  std::filesystem::create_directories(dir_.ruta / "carpeta.css");
  struct Caso {
    const char* cabeza;
    bool sinArchivos;  // a server without a file lookup
  };
  const Caso casos[] = {
      {"GET /f/a.css HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"POST /f/a.css HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", false},
      {"GET /f/a.css HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n", false},  // a body to come
      {"GET /otra HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"GET /lanza HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"GET /f/carpeta.css HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"GET /f/ninguno.css HTTP/1.1\r\nHost: x\r\n\r\n", false},
  };
  const ArchivoDirecto conArchivos = archivos_;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cabeza);
    archivos_ = caso.sinArchivos ? ArchivoDirecto() : conArchivos;
    EXPECT_FALSE(servir(caso.cabeza));
    const auto notas = c_->Anotado();
    EXPECT_FALSE(notas.Terminada());
    EXPECT_FALSE(notas.plazo);
    EXPECT_EQ(c_->Retenciones(), 0);
    EXPECT_EQ(c_->Extremo().available(), 0u);
  }
}

// The whole file: the status line for the request's version, the kept fields, then each
// field the connection adds, once, and the blank line; then exactly the file's bytes.
TEST_F(EnvioArchivo, LaCabezaEsLoGuardadoMasLoDeLaConexion) {
  dir_.escribir("p.css", "p{}");
  auto abierto = abrirArchivo((dir_.ruta / "p.css").string());
  ASSERT_TRUE(abierto);
  const std::string& campos = (*abierto)->campos;
  const std::string deLaConexion = "Connection: close\r\nX-Prueba: uno\r\n\r\n";
  struct Caso {
    const char* cabeza;
    std::string esperado;
  };
  const Caso casos[] = {
      {"GET /f/p.css HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + campos + deLaConexion + "p{}"},
      {"GET /f/p.css HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n" + campos + deLaConexion + "p{}"},
      {"HEAD /f/p.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n" + campos + deLaConexion},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cabeza);
    c_.reset();
    envio_.reset();
    c_ = std::make_unique<CauceFalso>(caso.cabeza);
    c_->AnadirAlPreparar("Connection", "close");
    c_->AnadirAlPreparar("X-Prueba", "uno");
    envio_.emplace(*c_, archivos_, abiertos_, kSinDatos);
    bool servido = false;
    c_->EnElHilo([&] { servido = envio_->Servir(); });
    ASSERT_TRUE(servido);
    EXPECT_EQ(c_->Recibir(5s), caso.esperado);
    const auto notas = c_->Anotado();
    EXPECT_EQ(notas.respondidas, std::vector<bool>{true});
    EXPECT_EQ(notas.cierres, 0);
    EXPECT_FALSE(notas.plazo) << "a deadline left running after the answer";
    EXPECT_EQ(notas.trasElFin, std::vector<std::string>{});
    sinRetenciones();
  }
}

// Conditions and ranges get a head made for them: the status, and the bytes it promises.
TEST_F(EnvioArchivo, CondicionesYRangos) {
  dir_.escribir("r.js", "0123456789");
  // A file just written can carry a date a tick ahead of the clock the part reads, and a
  // validator from the future gets no 304: an hour ago.
  std::filesystem::last_write_time(dir_.ruta / "r.js",
                                   std::filesystem::file_time_type::clock::now() - 1h);
  auto abierto = abrirArchivo((dir_.ruta / "r.js").string());
  ASSERT_TRUE(abierto);
  const std::string fecha = (*abierto)->ultimaModificacion;
  struct Caso {
    std::string cabeza;
    unsigned estado;
    std::string cuerpo;
  };
  const Caso casos[] = {
      {"GET /f/r.js HTTP/1.1\r\nHost: x\r\nRange: bytes=2-4\r\n\r\n", 206, "234"},
      {"GET /f/r.js HTTP/1.1\r\nHost: x\r\nRange: bytes=-3\r\n\r\n", 206, "789"},
      {"HEAD /f/r.js HTTP/1.1\r\nHost: x\r\nRange: bytes=2-4\r\n\r\n", 206, ""},
      {"GET /f/r.js HTTP/1.1\r\nHost: x\r\nIf-Modified-Since: " + fecha + "\r\n\r\n", 304, ""},
      {"GET /f/r.js HTTP/1.1\r\nHost: x\r\nIf-Modified-Since: Mon, 01 Jan 1990 00:00:00 "
       "GMT\r\n\r\n",
       200, "0123456789"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cabeza);
    ASSERT_TRUE(servir(caso.cabeza));
    const std::string todo = c_->Recibir(5s);
    http::response_parser<http::string_body> lector;
    lector.skip(caso.cabeza.starts_with("HEAD"));
    boost::system::error_code ec;
    lector.put(asio::buffer(todo), ec);
    ASSERT_FALSE(ec) << todo;
    ASSERT_TRUE(lector.is_header_done()) << todo;
    const auto& r = lector.get();
    EXPECT_EQ(r.result_int(), caso.estado);
    const std::size_t fin = todo.find("\r\n\r\n") + 4;
    EXPECT_EQ(todo.substr(fin), caso.cuerpo) << "bytes beyond the promised ones";
    if (caso.estado == 304) {
      EXPECT_EQ(r.count(http::field::content_length), 0u);
    }
    EXPECT_EQ(c_->Anotado().respondidas, std::vector<bool>{true});
  }
  // Past the file's end: 416 with its text, and the file's bytes never follow.
  ASSERT_TRUE(servir("GET /f/r.js HTTP/1.1\r\nHost: x\r\nRange: bytes=20-30\r\n\r\n"));
  const std::string todo = c_->Recibir(5s);
  EXPECT_TRUE(todo.starts_with("HTTP/1.1 416 ")) << todo;
  EXPECT_EQ(todo.find("0123"), std::string::npos) << todo;
}

// A client that resets the connection in the middle of a large file: the part closes, says
// nothing was answered, and lets the connection go.
TEST_F(EnvioArchivo, UnClienteQueSeVaALaMitadCierra) {
  dir_.escribir("grande.js", std::string(32 << 20, 'g'));
  ASSERT_TRUE(servir("GET /f/grande.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(c_->Recibir(5s, 1000).size(), 1000u);
  c_->Extremo().set_option(asio::socket_base::linger(true, 0));
  c_->Extremo().close();
  ASSERT_TRUE(c_->EsperarFin(5s));
  const auto notas = c_->Anotado();
  EXPECT_EQ(notas.cierres, 1);
  EXPECT_TRUE(notas.respondidas.empty()) << "a cut answer reported as sent";
  EXPECT_EQ(notas.trasElFin, std::vector<std::string>{});
  sinRetenciones();
}

// A client that stops taking the file is waited for under the deadline for no progress,
// never without one; when it passes, the send ends there. (Not under Wine, whose sockets
// never stall within the test's time.)
TEST_F(EnvioArchivo, UnClienteQueNoLeeSeEsperaConPlazo) {
  dir_.escribir("grande.js", std::string(32 << 20, 'q'));
  ASSERT_TRUE(servir("GET /f/grande.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(300ms);  // the client reads nothing: the socket fills up
  auto notas = c_->Anotado();
  EXPECT_FALSE(notas.Terminada());
  EXPECT_EQ(notas.plazo, kSinDatos) << "waiting for the client without a deadline";
  c_->Vencer();
  ASSERT_TRUE(c_->EsperarFin(5s));
  notas = c_->Anotado();
  EXPECT_EQ(notas.cierres, 1);
  EXPECT_TRUE(notas.respondidas.empty());
  sinRetenciones();
}

// Cut short while it goes out to a slow client: the connection ends once the bytes there are
// have gone, instead of waiting (and spinning) for the ones promised.
TEST_F(EnvioArchivo, UnArchivoCortadoAlEnviarloCierraLaConexion) {
  dir_.escribir("grande.js", std::string(24 << 20, 'g'));
  ASSERT_TRUE(servir("GET /f/grande.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(300ms);
  std::filesystem::resize_file(dir_.ruta / "grande.js", 8);
  const auto inicio = std::chrono::steady_clock::now();
  const std::size_t recibidos = c_->Recibir(5s).size();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 4s) << "the part ended the answer";
  EXPECT_LT(recibidos, std::size_t{24} << 20);
  ASSERT_TRUE(c_->EsperarFin(1s));
  const auto notas = c_->Anotado();
  EXPECT_EQ(notas.cierres, 1);
  EXPECT_TRUE(notas.respondidas.empty()) << "a cut file reported as sent whole";
  sinRetenciones();
}

}  // namespace
}  // namespace bv
