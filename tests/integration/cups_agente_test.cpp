// The real print agent on a private CUPS scheduler with three queues, without the file
// printer: it reports the queues with their widths to the POS, prints queued tickets byte
// for byte on the named or the default queue, and lists them on its status page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "apoyo/http_prueba.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "cola_demo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Runs the order through the shell and returns what it wrote to standard output. The exit status
// is dropped, so callers judge the result by the text; empty also covers a popen that failed.
std::string salidaDe(const std::string& orden) {
  std::string r;
  FILE* f = ::popen(orden.c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
  ::pclose(f);
  return r;
}

// Reads one KEY=value line out of the script's output, without its surrounding quotes; empty when
// the key is absent. For the key CUPS_SERVER, the text CUPS_SERVER='/x/s' gives /x/s.
std::string valorDe(const std::string& texto, const std::string& clave) {
  // The "=" is part of the search, so CUPS_SERVER does not match a CUPS_SERVERROOT line.
  const size_t i = texto.find(clave + "=");
  if (i == std::string::npos) return {};
  const size_t fin = texto.find('\n', i);
  // On a last line without a newline fin is npos; the count is then huge and substr stops at the
  // end of the text.
  std::string v = texto.substr(i + clave.size() + 1, fin - i - clave.size() - 1);
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"')) v = v.substr(1, v.size() - 2);
  return v;
}

// Joins the contents of the files in a queue's output folder. A folder that does not exist yet
// gives an empty string through ec instead of throwing, so this can be polled before the first job
// lands.
std::string trabajosDe(const std::string& carpeta) {
  std::string todo;
  std::error_code ec;
  std::vector<std::filesystem::path> archivos;
  for (const auto& e : std::filesystem::directory_iterator(carpeta, ec))
    archivos.push_back(e.path());
  // Directory order is unspecified; sorting by path makes the joined text repeatable.
  std::sort(archivos.begin(), archivos.end());
  for (const auto& a : archivos) todo += prueba::leerArchivo(a.string());
  return todo;
}

class AgenteEnCups : public testing::Test {
 protected:
  // Starts the scheduler with ancha as default and keeps the address and root it prints. A failed
  // assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    const std::string salida =
        salidaDe("'" + std::string(BV_CUPS_PRIVADO) + "' iniciar '" + (dir_ / "cups") +
                 "' --predeterminada ancha ancha=80x297 estrecha=58x210 sin=- 2>&1");
    servidor_ = valorDe(salida, "CUPS_SERVER");
    raiz_ = valorDe(salida, "CUPS_SERVERROOT");
    ASSERT_FALSE(servidor_.empty()) << salida;
  }
  void TearDown() override {
    (void)salidaDe("'" + std::string(BV_CUPS_PRIVADO) + "' parar '" + (dir_ / "cups") + "' 2>&1");
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::string servidor_, raiz_;
};

TEST_F(AgenteEnCups, InformaImprimeYMuestraLasColas) {
  auto c = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(c);
  ColaDemo& cola = **c;
  // Every byte value, zero and newline included, so a conversion or a cut at a zero byte would
  // show in the comparison.
  std::string todos;
  for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  const std::string ancho = ticketDeMuestra(1) + todos;
  const std::string estrecho = ticketDeMuestra(2);
  // No printer is named, so this one must reach the default queue; the next names estrecha.
  cola.Encolar("Barra", "", ancho);
  cola.Encolar("Cocina", "estrecha", estrecho);

  std::filesystem::create_directories(dir_ / "Brevanto");
  prueba::escribirArchivo(dir_ / "Brevanto/config.json",
                          "{\"url\": \"" + cola.Url() + "\", \"token\": \"" + cola.Token() + "\"}");
  const int puerto = prueba::puertoLibre();
  // CUPS clients let LPDEST and PRINTER override the server's default queue, so values inherited
  // from the machine could send the first ticket elsewhere.
  prueba::Proceso agente(BV_RUTA_IMPRESION, {"--segundo-plano"},
                         {{"LOCALAPPDATA", dir_.Ruta()},
                          {"HOME", dir_.Ruta()},
                          {"BV_PUERTO", std::to_string(puerto)},
                          {"BV_NO_INSTALAR", "1"},
                          {"BV_CONFIG", std::nullopt},
                          {"BV_IMPRESORA_ARCHIVO", std::nullopt},
                          {"HTTP_PROXY", std::nullopt},
                          {"LPDEST", std::nullopt},
                          {"PRINTER", std::nullopt},
                          {"CUPS_SERVER", servidor_},
                          {"CUPS_SERVERROOT", raiz_}});

  const auto contar = [&](const std::string& accion) {
    size_t n = 0;
    for (const auto& p : cola.Peticiones()) n += p.Consulta("action") == accion;
    return n;
  };
  ASSERT_TRUE(prueba::esperarA([&] { return contar("print-done") == 2; }, 20s))
      << prueba::leerArchivo(dir_ / "Brevanto/agente.log");
  EXPECT_EQ(contar("print-error"), 0u);
  for (const auto& p : cola.Peticiones()) {
    if (p.Consulta("action") != "print-impresoras") continue;
    // The widths come from the sizes given in SetUp: 80x297 gives 80, 58x210 gives 58, and "-"
    // leaves the field out.
    EXPECT_EQ(
        p.Campo("impresoras"),
        R"([{"nombre":"ancha","ancho":80},{"nombre":"estrecha","ancho":58},{"nombre":"sin"}])");
    EXPECT_EQ(p.Campo("predeterminada"), "ancha");
  }
  // The done report and the queue's output file are separate events, so the files are waited for
  // too.
  EXPECT_TRUE(
      prueba::esperarA([&] { return trabajosDe(dir_ / "cups/salida/ancha") == ancho; }, 10s));
  EXPECT_TRUE(
      prueba::esperarA([&] { return trabajosDe(dir_ / "cups/salida/estrecha") == estrecho; }, 10s));

  const auto pagina = prueba::pedirHttp(static_cast<unsigned short>(puerto), "GET", "/",
                                        {{"Host", "127.0.0.1:" + std::to_string(puerto)}});
  const std::string& h = pagina.body();
  // The match spans two cells, which ties each width to its own queue's row.
  EXPECT_NE(h.find("ancha <span class=\"nota\">(predeterminada)</span></td>\n<td>80 mm</td>"),
            std::string::npos)
      << h;
  EXPECT_NE(h.find("estrecha</td>\n<td>58 mm</td>"), std::string::npos);
  EXPECT_NE(h.find("sin</td>\n<td><span class=\"nota\">sin detectar</span></td>"),
            std::string::npos);
}

}  // namespace
}  // namespace bv
