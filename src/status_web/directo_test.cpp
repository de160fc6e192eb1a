/*
 * Checks "/directo" over real HTTP on loopback, from the origin check to the bytes in the
 * printer's file. The tests send requests through pedir, then look at the answer and, where
 * printing matters, at tickets.bin and the loop's job list. The loop needs its configuration
 * before a request can be accepted, because the allowed origin comes from it.
 */
#include "base/base64.h"
#include "status_web/apoyo_web.h"

namespace bv {
namespace {

using prueba::RespuestaPrueba;

class Directo : public prueba::ServidorDeEstado {
 protected:
  void SetUp() override {
    ServidorDeEstado::SetUp();
    bucle_->Conectar(Config{"http://127.0.0.1:9181/tpv/index.php", "tok"});
  }
  // An empty origen leaves the Origin header out altogether instead of sending it empty.
  RespuestaPrueba pedir(const std::string& metodo, const std::string& cuerpo = "",
                        const std::string& origen = "http://127.0.0.1:9181") {
    std::vector<std::pair<std::string, std::string>> c{{"Host", host_}};
    if (!origen.empty()) c.emplace_back("Origin", origen);
    c.emplace_back("Content-Type", "application/json");
    return prueba::pedirHttp(srv_->Puerto(), metodo, "/directo", c, cuerpo);
  }
  static void conCors(const RespuestaPrueba& r) {
    EXPECT_EQ(r["Access-Control-Allow-Origin"], "http://127.0.0.1:9181");
    EXPECT_EQ(r["Vary"], "Origin");
    EXPECT_EQ(r["Access-Control-Allow-Methods"], "GET, POST, OPTIONS");
    EXPECT_EQ(r["Access-Control-Allow-Headers"], "Content-Type");
    EXPECT_EQ(r["Access-Control-Allow-Private-Network"], "true");
  }
  // The keys' letter case differs from what LectorTicket compares with, so a printed ticket also
  // proves that case is ignored. The printer's name goes in unescaped.
  static std::string ticket(const std::string& impresora, const std::string& bytes) {
    return R"({"Impresora":")" + impresora + R"(","ESCPOS":")" +
           codificarBase64(bytes, Base64::Estandar) + "\"}";
  }
};

// Origins are compared as whole strings: a trailing slash or "localhost" is enough for a 403.
TEST_F(Directo, SoloElOrigenConfigurado) {
  for (const std::string& origen : std::vector<std::string>{
           "", "http://localhost:9181", "http://127.0.0.1:9182", "https://127.0.0.1:9181",
           "http://127.0.0.1:9181/", "http://127.0.0.1", "null"}) {
    const auto r = pedir("GET", "", origen);
    EXPECT_EQ(r.result_int(), 403u) << origen;
    EXPECT_EQ(r.body(), "Prohibido\n");
    EXPECT_EQ(r.count("Access-Control-Allow-Origin"), 0u);
  }
  // Without a configured origin, even the page accepted until now is refused.
  bucle_->Conectar(Config{});
  const auto r = pedir("GET");
  EXPECT_EQ(r.result_int(), 403u);
  EXPECT_EQ(r.count("Access-Control-Allow-Origin"), 0u);
}

TEST_F(Directo, PreflightGetYMetodos) {
  auto r = pedir("OPTIONS");
  EXPECT_EQ(r.result_int(), 204u);
  conCors(r);
  EXPECT_EQ(r["Content-Type"], "application/json");
  r = pedir("GET");
  EXPECT_EQ(r.result_int(), 200u);
  conCors(r);
  EXPECT_EQ(r.body(), "{\"ok\":true,\"predeterminada\":\"Archivo\",\"version\":\"2026.09.29\"}\n");
  r = pedir("PUT", "{}");
  EXPECT_EQ(r.result_int(), 405u);
  conCors(r);
  EXPECT_EQ(r.body(), "Método no permitido\n");
  EXPECT_EQ(r["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(pedir("post", "{}").result_int(), 405u);  // methods are compared exactly
}

TEST_F(Directo, PeticionesMalas) {
  struct Caso {
    std::string cuerpo;
    const char* respuesta;
  };
  // 11 bytes of prefix, 1048576 of text and 2 to close make 1048589. The cut at 1048576 falls
  // inside the string, so the JSON is unfinished and the base64 is not reached.
  const std::string grande = R"({"escpos":")" + std::string(1048576, 'A') + "\"}";
  // The first five fail as JSON or by a field's type; the last three parse, but give no ticket
  // bytes.
  const Caso casos[] = {
      {"", R"({"error":"petición no válida"})"},
      {"no es json", R"({"error":"petición no válida"})"},
      {"[1,2]", R"({"error":"petición no válida"})"},
      {R"({"escpos":5})", R"({"error":"petición no válida"})"},
      {grande, R"({"error":"petición no válida"})"},
      {R"({"escpos":""})", R"({"error":"ticket no válido"})"},
      {R"({"impresora":"Archivo"})", R"({"error":"ticket no válido"})"},
      {R"({"escpos":"no*vale"})", R"({"error":"ticket no válido"})"},
  };
  for (const auto& c : casos) {
    const auto r = pedir("POST", c.cuerpo);
    EXPECT_EQ(r.result_int(), 400u) << c.cuerpo.substr(0, 30);
    EXPECT_EQ(r.body(), std::string(c.respuesta) + "\n");
    EXPECT_EQ(r["Content-Type"], "text/plain; charset=utf-8");
    conCors(r);
  }
  // A refusal returns before Imprimir and Anotar, so it leaves neither output nor a job.
  EXPECT_EQ(prueba::leerArchivo(dir_ / "tickets.bin"), "");
  EXPECT_TRUE(bucle_->Estado().Trabajos.empty());
}

TEST_F(Directo, ImprimeYAnota) {
  // The length is explicit because the text holds a NUL, which would otherwise end it after 6
  // bytes.
  const std::string bytes("\x1b@hola\0\xff", 8);
  auto r = pedir("POST", ticket("", bytes) + "   basura tras el valor");
  EXPECT_EQ(r.result_int(), 200u);
  conCors(r);
  EXPECT_EQ(r.body(), "{\"ok\":true}\n");
  EXPECT_EQ(prueba::leerArchivo(dir_ / "tickets.bin"), bytes);

  r = pedir("POST", ticket("Rota", "x"));
  EXPECT_EQ(r.result_int(), 502u);
  conCors(r);
  EXPECT_EQ(r.body(), "{\"error\":\"no se puede abrir la impresora \\\"Rota\\\": no existe\"}\n");

  const auto t = bucle_->Estado().Trabajos;
  // The newest job comes first, so the failed print to "Rota" is t[0]. Failures are noted too.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].ID, 0);
  EXPECT_EQ(t[1].Destino, "sin conexión");
  EXPECT_EQ(t[1].Impresora, "Archivo");
  EXPECT_TRUE(t[1].Ok);
  EXPECT_EQ(t[0].Impresora, "Rota");
  EXPECT_FALSE(t[0].Ok);
  EXPECT_EQ(t[0].Error, "no se puede abrir la impresora \"Rota\": no existe");
  // The queue is not told, and the loop's connection state is untouched.
  EXPECT_FALSE(bucle_->Estado().Conectado);
  EXPECT_EQ(bucle_->Estado().UltimoPaso, Pared{});
}

}  // namespace
}  // namespace bv
