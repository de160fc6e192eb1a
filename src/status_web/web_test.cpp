/*
 * Drives the status server over real HTTP requests and compares status codes, headers, page text
 * and JSON with what a shop would see. Tests on the ServidorDeEstado fixture share one pattern:
 * change the state behind the server (the loop, a fake local POS or a fake updater), send a
 * request, then fetch the page or the live view again. Order matters, because a form's outcome is
 * kept as a notice that the next page shows and uses up: an extra get("/") between a post and its
 * check would swallow the text. Two helpers build connection codes and search for text, and one
 * test outside the fixture fixes the bytes of the test ticket.
 */
#include <fmt/format.h>

#include "base/base64.h"
#include "base/escucha.h"
#include "base/json.h"
#include "cola_demo.h"
#include "http/formulario.h"
#include "print_agent/config.h"
#include "resources/recursos.h"
#include "status_web/apoyo_web.h"

namespace bv {
namespace {

using prueba::LocalFalso;
using prueba::ServidorDeEstado;

std::string codigo(const std::string& url, const std::string& token) {
  return "BV1:" + codificarBase64(R"({"url":")" + url + R"(","token":")" + token + R"("})",
                                  Base64::UrlSinRelleno);
}

// Compares bytes, so case, entities and line breaks must match the HTML exactly. An empty trozo is
// found in any text, which would make a positive check pass without proving anything.
bool contiene(const std::string& texto, const std::string& trozo) {
  return texto.find(trozo) != std::string::npos;
}

TEST_F(ServidorDeEstado, SoloNombresDeLoopbackConPuerto) {
  const std::string puerto = std::to_string(srv_->Puerto());
  for (const std::string& host :
       std::vector<std::string>{"otro.ejemplo:" + puerto, "LOCALHOST:" + puerto, "localhost",
                                "127.0.0.1", "127.0.0.1.nip.io:" + puerto, "[::1]:" + puerto, ""}) {
    // The first element spells out std::pair because the list's type is deduced from it; the
    // braced ones after it have no type of their own and would not compile alone.
    for (const auto& [metodo, ruta] : {std::pair{"GET", "/"},
                                       {"GET", "/directo"},
                                       {"OPTIONS", "/directo"},
                                       {"POST", "/codigo"},
                                       {"GET", "/abrir"}}) {
      std::vector<std::pair<std::string, std::string>> c;
      // The empty entry stands for a request with no Host header at all, not for one with an empty
      // value.
      if (!host.empty()) c.emplace_back("Host", host);
      c.emplace_back("Origin", "http://127.0.0.1:9181");
      // The body carries the valid token, so a 403 here cannot be blamed on the form check.
      const auto r = prueba::pedirHttp(srv_->Puerto(), metodo, ruta, c, "csrf=" + token());
      EXPECT_EQ(r.result_int(), 403u) << host << " " << metodo << " " << ruta;
      EXPECT_EQ(r.body(), "Prohibido\n");
      EXPECT_EQ(r["Content-Type"], "text/plain; charset=utf-8");
      EXPECT_EQ(r["X-Content-Type-Options"], "nosniff");
    }
  }
  // The counterpart of the loop above: the same server answers 200 once the name is right, so the
  // refusals are not a server that rejects everything.
  EXPECT_EQ(get("/", {}).result_int(), 200u);
  EXPECT_EQ(
      prueba::pedirHttp(srv_->Puerto(), "GET", "/", {{"Host", "localhost:" + puerto}}).result_int(),
      200u);
}

TEST_F(ServidorDeEstado, PaginaDelAgente) {
  const auto r = get("/codigo");  // a GET of a form path is the page
  ASSERT_EQ(r.result_int(), 200u);
  EXPECT_EQ(r["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(r["X-Frame-Options"], "DENY");
  const std::string& h = r.body();
  EXPECT_TRUE(contiene(h, "<html lang=\"es\">"));
  EXPECT_TRUE(contiene(h, "<title>Impresión · Brevanto</title>"));
  EXPECT_TRUE(contiene(h, "<h1>Programa de impresión</h1>"));
  EXPECT_FALSE(contiene(h, ">TPV</h2>"));
  EXPECT_FALSE(contiene(h, "http-equiv=\"refresh\""));
  EXPECT_TRUE(contiene(h, "<strong>Sin conectar</strong>: falta el código de conexión."));
  EXPECT_TRUE(contiene(h,
                       "Versión 2026.09.29. Este programa arranca solo al encender el ordenador; "
                       "puedes cerrar esta página."));
  EXPECT_TRUE(contiene(h, "name=\"csrf\" value=\"" + token() + "\""));
  EXPECT_TRUE(contiene(h, "Archivo <span class=\"nota\">(predeterminada)</span>"));
  EXPECT_TRUE(contiene(h, "80 mm"));
  EXPECT_TRUE(contiene(h, "<th>Ancho del papel</th>"));
  EXPECT_TRUE(contiene(h, "<span class=\"nota\">sin detectar</span>"));
  EXPECT_TRUE(contiene(h, "Todavía nada."));
  // Thirty-two lowercase hexadecimal digits, that is, 128 bits written out. The cases with a
  // shortened or lengthened token rely on this fixed length.
  EXPECT_EQ(token().size(), 32u);
  EXPECT_EQ(token().find_first_not_of("0123456789abcdef"), std::string::npos);
  // In order: Estado, Código de conexión, Impresoras, Últimos trabajos.
  const size_t a = h.find(">Estado</h2>"), b = h.find(">Código de conexión</h2>"),
               c = h.find(">Impresoras de este ordenador</h2>"),
               d = h.find(">Últimos trabajos</h2>");
  EXPECT_TRUE(a < b && b < c && c < d);
}

// Each body fails the token check in its own way: no field, an empty value, the token short of its
// first digit (31), the token with one digit too many (33), and a wrong value of the right length.
// A comparison by prefix, or one that stopped at the shorter length, would let some of them
// through.
TEST_F(ServidorDeEstado, FormularioSinTokenValido) {
  for (const std::string& cuerpo :
       std::vector<std::string>{"", "csrf=", "csrf=" + token().substr(1), "csrf=" + token() + "0",
                                "codigo=x&csrf=" + std::string(32, 'a')}) {
    // A well-formed code is appended to each body, so the token is the one thing wrong with the
    // request. Without it, the checks below that nothing was saved would also hold for a handler
    // that ignored the token and then rejected the code.
    const auto r =
        post("/codigo", cuerpo + "&codigo=" + escaparFormulario(codigo("http://a", "t")));
    EXPECT_EQ(r.result_int(), 403u) << cuerpo;
    EXPECT_EQ(r.body(), "La página ha caducado: recárgala\n");
    EXPECT_EQ(r["X-Content-Type-Options"], "nosniff");
  }
  // The refusal must leave no trace: -1 is what permisos gives while there is no configuration
  // file, against the 0600 expected after a successful save, and the loop still has no address.
  EXPECT_EQ(prueba::permisos(dir_ / "datos/config.json"), -1);
  EXPECT_EQ(bucle_->Direccion(), "");
  // The token in the query string does not count: only the form body does.
  EXPECT_EQ(post("/detectar?csrf=" + token(), "").result_int(), 403u);
}

// A wrong code answers like every form, with a redirect (a reload must not post it again),
// and its error shows once, under the form it is about, as a sentence.
TEST_F(ServidorDeEstado, CodigoInvalidoSeMuestraJuntoAlFormulario) {
  struct Caso {
    // Already form-encoded, as it is pasted into the body as it stands: BV1%3Aroto reaches the
    // handler as BV1:roto, which has the right prefix and an unreadable remainder, while "otro"
    // fails on the prefix itself.
    const char* codigo;
    const char* error;
  };
  for (const Caso& c : {Caso{"BV1%3Aroto", "El código no es válido: cópialo entero"},
                        Caso{"otro", "El código debe empezar por BV1:"}}) {
    const auto r = post("/codigo", "csrf=" + token() + "&codigo=" + c.codigo);
    EXPECT_EQ(r.result_int(), 303u) << c.codigo;
    EXPECT_EQ(r["Location"], "/");
    // This fetch uses the notice up. The text is kept in h because the checks below need it, and
    // the last of them fetches the page again to see that it has gone.
    const std::string h = get("/").body();
    const std::string linea =
        std::string("<p class=\"mal\" role=\"alert\" id=\"error-codigo\">") + c.error + "</p>";
    EXPECT_TRUE(contiene(h, linea)) << c.codigo;
    EXPECT_LT(h.find("action=\"/codigo\""), h.find(linea)) << "beside its form, below it";
    EXPECT_FALSE(contiene(h, "class=\"aviso")) << "not at the top of the page as well";
    EXPECT_FALSE(contiene(get("/").body(), c.error)) << "shown once";
  }
  // Covers letters of two bytes in UTF-8, where changing the first byte as if it were ASCII would
  // do nothing or break the text. Here é is C3 A9 and É is C3 89, a difference of 0x20 in the
  // second byte. The division sign, C3 B7, lies among those lowercase letters but has no capital:
  // the same subtraction would turn it into the multiplication sign, C3 97. Digits and the empty
  // string come back unchanged.
  EXPECT_EQ(conMayuscula("él"), "Él");
  EXPECT_EQ(conMayuscula("ñ"), "Ñ");
  EXPECT_EQ(conMayuscula("÷ 2"), "÷ 2");
  EXPECT_EQ(conMayuscula("123"), "123");
  EXPECT_EQ(conMayuscula(""), "");
}

TEST_F(ServidorDeEstado, CodigoValidoGuardaYConecta) {
  // The spaces and the line break around the code imitate a careless paste and must be dropped
  // before decoding. The address ends in a slash that the saved configuration does not keep, so
  // paths can be added to it without doubling the slash.
  const auto r = post(
      "/codigo", "csrf=" + token() + "&codigo=" +
                     escaparFormulario("  " + codigo("https://bar.brevanto.es/", "tok") + "\n"));
  EXPECT_EQ(r.result_int(), 303u);
  EXPECT_EQ(r["Location"], "/");
  const auto cfg = CargarConfig(dir_ / "datos/config.json");
  EXPECT_EQ(cfg.cfg, (Config{"https://bar.brevanto.es", "tok"}));
  // Read and write for the owner alone, since the file holds the connection token.
  EXPECT_EQ(prueba::permisos(dir_ / "datos/config.json"), 0600);
  // The running loop takes the new address at once, with no restart, and reports that a pass is
  // due.
  EXPECT_EQ(bucle_->Direccion(), "https://bar.brevanto.es");
  EXPECT_TRUE(bucle_->DebePasar());
  const std::string h = get("/").body();
  EXPECT_TRUE(contiene(h,
                       "<p class=\"aviso bien\" role=\"status\">Conectado con "
                       "https://bar.brevanto.es. Los tickets saldrán solos.</p>"));
  EXPECT_TRUE(contiene(h, "<strong>Sin conectar</strong></p>"));  // configured, not yet polled
  EXPECT_FALSE(contiene(get("/").body(), "Los tickets saldrán solos"));
}

TEST_F(ServidorDeEstado, CodigoQueNoSePuedeGuardar) {
  // A plain file occupies the path of the folder, so datos/config.json cannot be created, whatever
  // rights the test runs with. The failure must show beside the form, and the loop must not be
  // left connected to a POS that would be forgotten at the next start.
  prueba::escribirArchivo(dir_ / "datos", "un archivo donde iría la carpeta");
  const auto r =
      post("/codigo", "csrf=" + token() + "&codigo=" + escaparFormulario(codigo("http://a", "t")));
  EXPECT_EQ(r.result_int(), 303u);
  EXPECT_TRUE(contiene(get("/").body(), "id=\"error-codigo\""));
  EXPECT_EQ(bucle_->Direccion(), "");
}

TEST_F(ServidorDeEstado, PruebaDeImpresion) {
  // With no impresora field the ticket goes to the default printer, Archivo, whose output the
  // fixture collects in tickets.bin.
  const auto r = post("/prueba", "csrf=" + token());
  EXPECT_EQ(r.result_int(), 303u);
  const std::string t = prueba::leerArchivo(dir_ / "tickets.bin");
  // Both sides take the time from the fixture's clock, so the ticket can be compared whole.
  EXPECT_EQ(t, pruebaLocal("Archivo", reloj_.AhoraPared()));
  // The printer's name is the ticket's second line: eight bytes after the first line break, seven
  // of name and one of line break.
  EXPECT_EQ(t.substr(t.find('\n') + 1, 8), "Archivo\n");
  EXPECT_TRUE(contiene(get("/").body(), "Prueba enviada a Archivo."));

  // Naming a printer overrides the default. The quotes around Rota in the system's message arrive
  // as entities, because the notice is escaped like any other value on the page.
  post("/prueba", "csrf=" + token() + "&impresora=Rota");
  EXPECT_TRUE(contiene(
      get("/").body(),
      "No se pudo imprimir en Rota: no se puede abrir la impresora &quot;Rota&quot;: no existe"));
  // Both among the last jobs, the newest first.
  const auto trabajos = bucle_->Estado().Trabajos;
  // The failed test is recorded as well as the good one, so the list of jobs explains a printer
  // that does not work.
  ASSERT_EQ(trabajos.size(), 2u);
  EXPECT_EQ(trabajos[0].Impresora, "Rota");
  EXPECT_FALSE(trabajos[0].Ok);
  EXPECT_EQ(trabajos[1].Impresora, "Archivo");
  EXPECT_TRUE(trabajos[1].Ok);
  EXPECT_EQ(trabajos[1].Destino, "prueba");
}

TEST_F(ServidorDeEstado, OtrasRutasDelAgente) {
  // Without a local POS, "/abrir" has nowhere else to lead and returns to the page with abrir=1.
  auto r = get("/abrir");
  EXPECT_EQ(r.result_int(), 303u);
  EXPECT_EQ(r["Location"], "/?abrir=1");
  r = post("/abrir", "");  // any method, no token needed
  EXPECT_EQ(r["Location"], "/?abrir=1");
  // There is no local POS whose firewall could be opened, so the form is accepted and redirected
  // but leaves no notice.
  r = post("/tablets", "csrf=" + token());
  EXPECT_EQ(r.result_int(), 303u);
  EXPECT_EQ(r["Location"], "/");
  EXPECT_FALSE(contiene(get("/").body(), "class=\"aviso"));
  // The search says what it found.
  post("/detectar", "csrf=" + token());
  EXPECT_TRUE(contiene(get("/").body(),
                       "<p class=\"aviso bien\" role=\"status\">Se han encontrado 2 impresoras: "
                       "Archivo, Rota.</p>"));
}

// Only the page, its forms and its endpoints exist: anything else is not found, before any
// body is read or any token asked for.
TEST_F(ServidorDeEstado, RutasDesconocidas) {
  for (const auto& [metodo, ruta] : {std::pair{"GET", "/favicon.ico"},
                                     {"GET", "/estado"},
                                     {"GET", "/index.html"},
                                     {"POST", "/no-existe"},
                                     {"GET", "/codigo/x"},
                                     {"PUT", "/x"}}) {
    // The request is complete, with a good host, a form content type and a valid token, so the
    // path alone decides the 404. The PUT shows that the method does not change this for an
    // unknown path.
    const auto r =
        prueba::pedirHttp(srv_->Puerto(), metodo, ruta,
                          {{"Host", host_}, {"Content-Type", "application/x-www-form-urlencoded"}},
                          "csrf=" + token());
    EXPECT_EQ(r.result_int(), 404u) << metodo << " " << ruta;
    EXPECT_EQ(r.body(), "No encontrado\n");
  }
  EXPECT_FALSE(contiene(get("/").body(), "class=\"aviso")) << "nothing happened";
  // The query is not part of the path when the route is chosen: "/?abrir=1" is still the page.
  EXPECT_EQ(get("/?abrir=1").result_int(), 200u);
}

TEST_F(ServidorDeEstado, ValoresEscapados) {
  // These fields can come from outside the program, such as a printer's name or a table's. Between
  // them they hold the five characters that matter in HTML: both angle brackets, the ampersand,
  // and double and single quotes.
  Registro r;
  r.Impresora = "<script>alert(1)</script>";
  r.Error = "fallo \"grave\" & <b>";
  r.Destino = "Mesa 'A'";
  bucle_->Anotar(r);
  const std::string h = get("/").body();
  EXPECT_FALSE(contiene(h, "<script>alert"));
  EXPECT_TRUE(contiene(h, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_TRUE(contiene(h, "fallo &quot;grave&quot; &amp; &lt;b&gt;"));
  EXPECT_TRUE(contiene(h, "Mesa &apos;A&apos;"));
  // The templates never ask for unescaped output.
  const std::string_view plantilla = recursos::kPaginaEstado;
  // Triple braces and the ampersand form are the two ways a Mustache template inserts a value raw.
  // Searching the template itself also covers fields to which this test gives no markup.
  EXPECT_EQ(plantilla.find("{{{"), std::string_view::npos);
  EXPECT_EQ(plantilla.find("{{&"), std::string_view::npos);
}

// Each case maps a job's fields to one cell. Ok does not mean good news by itself: with an Aviso,
// the job was accepted but waits in the printer, so it is shown in the error class.
TEST_F(ServidorDeEstado, ResultadoDeCadaTrabajo) {
  struct Caso {
    bool ok, yaImpreso;
    const char* error;
    const char* aviso;
    const char* celda;
  };
  for (const Caso c :
       {Caso{true, false, "", "", "<td><span class=\"bien\">Impreso</span></td>"},
        Caso{true, true, "", "",
             "<td><span class=\"bien\">Ya impreso: no se vuelve a imprimir</span></td>"},
        Caso{false, false, "sin papel", "", "<td><span class=\"mal\">sin papel</span></td>"},
        Caso{true, false, "", "Tapa abierta",
             "<td><span class=\"mal\">En espera en la impresora: Tapa abierta</span></td>"}}) {
    Registro r;
    r.Ok = c.ok;
    r.YaImpreso = c.yaImpreso;
    r.Error = c.error;
    r.Aviso = c.aviso;
    // Records pile up in the same loop from case to case, so by the last one the table has four
    // rows. The check below works because the newest comes first.
    bucle_->Anotar(r);
    const std::string h = get("/").body();
    // Starts from the section's heading, because the tables above it also have cells. From this
    // first cell of the newest row, the search goes on to the cell that opens with a span, which
    // is the result.
    const auto fila = h.find("<td>", h.find(">Últimos trabajos</h2>"));
    ASSERT_NE(fila, std::string::npos);
    // The newest row's last cell, and only the text of its own case.
    EXPECT_EQ(h.substr(h.find("</td><td><span", fila) + 5, std::string(c.celda).size()), c.celda)
        << c.celda;
  }
}

TEST(PruebaLocal, TicketByteAByte) {
  // The ticket prints local time, so the zone is fixed to make the expected hour the same on every
  // computer; tzset makes the C library read the variable again.
  prueba::VariableTemporal tz("TZ", "UTC");
  tzset();
  const Pared t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours(9) +
                  std::chrono::minutes(5) + std::chrono::seconds(59);
  // The lengths are given because some pieces contain a zero byte, at which a std::string built
  // from the bare literal would stop: the second would lose its last two bytes and the final one
  // its seventh. The time given is 09:05:59 and the ticket says 09:05, so seconds are cut, not
  // rounded.
  const std::string esperado = std::string("\x1b\x40\x1b\x61\x01\x1b\x45\x01", 8) + "PRUEBA" +
                               std::string("\x1b\x45\x00\x0a", 4) +
                               "X\n14-03-2026 09:05\nBrevanto\n" +
                               std::string("\x1b\x64\x04\x1d\x56\x42\x00", 7);
  EXPECT_EQ(pruebaLocal("X", t), esperado);
}

TEST_F(ServidorDeEstado, PaginaDelModoLocal) {
  LocalFalso local;
  Servir(&local);
  // Set after the server has started and still seen by the page, which asks the local POS for its
  // state on each request. The pieces are given out of alphabetical order on purpose, for the
  // check on sorting below.
  local.estado.Piezas = {{"php", "arrancando"}, {"base de datos", "en marcha"}};

  // Preparing: reload every 3 s, or move on with ?abrir=1.
  std::string h = get("/").body();
  EXPECT_TRUE(contiene(h, "<title>Brevanto TPV</title>"));
  EXPECT_TRUE(contiene(h, "<h1>Brevanto TPV en este ordenador</h1>"));
  EXPECT_TRUE(contiene(h, "<meta http-equiv=\"refresh\" content=\"3\">"));
  EXPECT_TRUE(contiene(h, "<strong>Preparando el TPV…</strong>"));
  // Nothing wrong for a shop without tablets: a note, not an error.
  EXPECT_TRUE(contiene(h,
                       "<p class=\"nota\">Este ordenador no está conectado a ninguna red. Para "
                       "usar tablets o móviles, "
                       "conéctalo al wifi o al router del local.</p>"));
  EXPECT_LT(h.find("base de datos"), h.find("php"));  // pieces by name
  // The reload keeps abrir=1 in its address. A plain reload would lose the wish to open the POS,
  // and the page would stay put once it was ready.
  EXPECT_TRUE(contiene(get("/?abrir=1").body(), "content=\"3;url=/?abrir=1\""));
  EXPECT_EQ(get("/abrir")["Location"], "/?abrir=1");

  // Failed: the error, no refresh.
  local.estado.Error = "paquete: sin conexión";
  // An error stops the reloading, so the message stays on screen to be read.
  h = get("/").body();
  EXPECT_TRUE(contiene(h, "<strong>No ha podido arrancar:</strong> paquete: sin conexión"));
  EXPECT_FALSE(contiene(h, "http-equiv"));
  EXPECT_FALSE(contiene(h, "Preparando"));

  // Ready and installed: the button, no moving on unless asked.
  local.estado.Error.clear();
  local.listo = local.instalado = true;
  // The first address is the one offered in large type; the second, here from another network, is
  // listed apart with a warning that it is normally not the wifi's.
  local.red = {"http://192.168.1.20:8080", "http://10.8.0.2:8080"};
  h = get("/").body();
  EXPECT_TRUE(
      contiene(h, "<a class=\"boton principal\" href=\"http://localhost:8080\">Abrir el TPV</a>"));
  EXPECT_FALSE(contiene(h, "http-equiv"));
  EXPECT_TRUE(contiene(h, "<p class=\"grande\">http://192.168.1.20:8080</p>"));
  EXPECT_TRUE(contiene(h, "normalmente no es la del wifi): http://10.8.0.2:8080"));
  // The name held on the network comes first; the address stays beside it for tablets that
  // cannot resolve it.
  local.nombreRed = "http://tpv-2.local:8080";
  h = get("/").body();
  EXPECT_LT(h.find("<p class=\"grande\">http://tpv-2.local:8080</p>"),
            h.find("<strong>http://192.168.1.20:8080</strong>"));
  EXPECT_FALSE(contiene(h, "<p class=\"grande\">http://192.168.1.20:8080</p>"));
  local.nombreRed.clear();
  // The same ready state gives two pages: plain "/" stays, while abrir=1 moves on to the POS after
  // one second. The "/abrir" route skips the page and redirects straight there.
  EXPECT_TRUE(contiene(get("/?abrir=1").body(), "content=\"1;url=http://localhost:8080\""));
  EXPECT_EQ(get("/abrir")["Location"], "http://localhost:8080");
  // Ready but not installed yet: straight on to the welcome.
  local.instalado = false;
  EXPECT_TRUE(contiene(get("/").body(), "content=\"1;url=http://localhost:8080\""));

  // Opened from the first-run page's link: it stays.
  EXPECT_FALSE(contiene(get("/?quedarse=1").body(), "http-equiv"));

  h = get("/").body();
  EXPECT_TRUE(contiene(h, "El cortafuegos de este ordenador puede estar bloqueándolas:"));
  EXPECT_FALSE(contiene(h, "Windows"));
  post("/tablets", "csrf=" + token());
  // The fake counts the requests for permission, which shows that the form reached the local POS
  // and did so once.
  EXPECT_EQ(local.permisos, 1);
  EXPECT_TRUE(contiene(get("/").body(), "Listo: el cortafuegos ya deja entrar a las tablets."));
  // The cause keeps its small initial here because it follows a colon; just the notice as a whole
  // is capitalised.
  local.fallo = Error("cancelado por el usuario");
  post("/tablets", "csrf=" + token());
  EXPECT_TRUE(
      contiene(get("/").body(), "No se ha podido abrir el cortafuegos: cancelado por el usuario"));
}

// The live view: what changes on the page, and nothing of its forms.
TEST_F(ServidorDeEstado, VistaEnVivo) {
  // In late September Madrid is two hours ahead of UTC, so the clock's 10:00 must come out as
  // 12:00 with +02:00. A view that printed UTC, or left out the offset, would fail.
  prueba::VariableTemporal tz("TZ", "Europe/Madrid");
  tzset();
  LocalFalso local;
  local.listo = true;
  const Pared t = reloj_.AhoraPared();  // 2026-09-29 10:00 UTC
  local.estado.Piezas = {
      {"TPV", "Listo en http://localhost:8080", EstadoPieza::Listo, t - std::chrono::hours(1)},
      {"Copia en la nube", "Pendiente: sin conexión", EstadoPieza::Error, t}};
  // An error time is set and no successful copy, so the view must give null for ultimaBien instead
  // of an invented date or a missing key.
  local.estado.CopiaError = t;
  local.versionTPV = "2026.10.1";
  local.nombreRed = "http://tpv.local:8080";
  local.red = {"http://192.168.1.20:8080"};
  Servir(&local);
  // By position: the moment, id 7, the destination Cocina, the printer Archivo, not printed, and
  // the error. The checks on trabajos[0] read these back.
  bucle_->Anotar(Registro{t, 7, "Cocina", "Archivo", false, "Sin papel"});

  const auto r = get("/estado.json");
  ASSERT_EQ(r.result_int(), 200u);
  EXPECT_EQ(r["Content-Type"], "application/json; charset=utf-8");
  EXPECT_EQ(r["Cache-Control"], "no-store");
  const auto v = analizarJson(r.body());
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["listo"], true);
  EXPECT_EQ((*v)["error"], "");
  EXPECT_EQ((*v)["conectado"], false);
  EXPECT_EQ((*v)["piezas"][0]["nombre"], "Copia en la nube");  // by name, as on the page
  EXPECT_EQ((*v)["piezas"][1]["texto"], "Listo en http://localhost:8080");
  // For monitoring programs: versions, a word per piece, dates with their offset, the
  // backup's last outcomes, the tablets' ways in.
  EXPECT_EQ((*v)["version"], "2026.09.29");
  EXPECT_EQ((*v)["versionTPV"], "2026.10.1");
  EXPECT_EQ((*v)["ahora"], "2026-09-29T12:00:00+02:00");
  EXPECT_EQ((*v)["piezas"][0]["estado"], "error");
  EXPECT_EQ((*v)["piezas"][1]["estado"], "listo");
  EXPECT_EQ((*v)["piezas"][1]["desde"], "2026-09-29T11:00:00+02:00");
  EXPECT_EQ((*v)["copia"],
            (Json{{"ultimaBien", nullptr}, {"ultimoError", "2026-09-29T12:00:00+02:00"}}));
  EXPECT_EQ((*v)["tablets"], (Json{{"nombre", "http://tpv.local:8080"},
                                   {"direcciones", {"http://192.168.1.20:8080"}}}));
  EXPECT_EQ((*v)["trabajos"][0]["momento"], "2026-09-29T12:00:00+02:00");
  EXPECT_EQ((*v)["trabajos"][0]["hora"], "12:00:00");
  EXPECT_EQ((*v)["trabajos"][0]["estado"], "error");
  EXPECT_EQ((*v)["trabajos"][0]["id"], 7);
  EXPECT_EQ((*v)["impresoras"].size(), 2u);
  // The failed job on Archivo does not become that printer's warning, which stays empty. The "Sin
  // papel" of Rota just below comes from the printer's own state, not from the job with the same
  // words.
  EXPECT_EQ((*v)["impresoras"][0],
            (Json{{"nombre", "Archivo"}, {"predeterminada", true}, {"ancho", 80}, {"aviso", ""}}));
  EXPECT_EQ((*v)["impresoras"][1]["aviso"], "Sin papel");
  EXPECT_EQ((*v)["trabajos"][0]["destino"], "Cocina");
  EXPECT_EQ((*v)["trabajos"][0]["bien"], false);
  EXPECT_EQ((*v)["trabajos"][0]["resultado"], "Sin papel");
  // Monitoring programs read this view, and the form token must not travel in it.
  EXPECT_FALSE(contiene(r.body(), token()));
  // The page's summary of the printers is the one its script makes of this view.
  const std::string h = get("/").body();
  // One line per printer: name, width in millimetres, 1 for the default or 0, and the warning.
  // Rota's width of 0 is an undetected one. The script compares this text with the one it builds,
  // so a change of format on one side alone would make the lists look different when nothing has
  // changed.
  EXPECT_TRUE(contiene(h, "data-lista=\"Archivo|80|1|\nRota|0|0|Sin papel\""));
  // Beside the printer it concerns.
  EXPECT_TRUE(contiene(h, "<tr><td>Rota<br><strong class=\"mal\">Sin papel</strong></td>"));
  // Only the piece in error is red.
  EXPECT_TRUE(contiene(
      h, "<tr><td>Copia en la nube</td><td class=\"mal\">Pendiente: sin conexión</td></tr>"));
  EXPECT_TRUE(contiene(h, "<tr><td>TPV</td><td>Listo en http://localhost:8080</td></tr>"));

  // Another name for this computer gets nothing, as everywhere on this server.
  const std::string puerto = std::to_string(srv_->Puerto());
  EXPECT_EQ(
      prueba::pedirHttp(srv_->Puerto(), "GET", "/estado.json", {{"Host", "otro.ejemplo:" + puerto}})
          .result_int(),
      403u);
}

// In local mode the print loop links itself to this computer's POS: the page says so instead of
// asking for a code, which stays folded away for linking another POS.
TEST_F(ServidorDeEstado, EstadoDelEnlaceEnModoLocal) {
  auto cola = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(cola);
  LocalFalso local;
  // The page recognises this computer's POS by where the loop is connected, so the fake takes the
  // demo queue's port. That lets the connection made further down count as the local one.
  local.puerto = (*cola)->Puerto();
  Servir(&local);

  std::string h = get("/").body();
  EXPECT_TRUE(contiene(h, "la impresión se conecta sola en cuanto el TPV está preparado."));
  EXPECT_FALSE(contiene(h, "Sin conectar"));
  EXPECT_FALSE(contiene(h, "Cópialo en tu TPV"));
  EXPECT_TRUE(
      contiene(h, "<details>\n<summary><h2 id=\"s-codigo\">Conectar con otro TPV</h2></summary>"));
  EXPECT_TRUE(contiene(h, "Versión del programa 2026.09.29."));
  // A code that fails shows its form unfolded with its error.
  post("/codigo", "csrf=" + token() + "&codigo=roto");
  // The section unfolds for the error and folds again on the next fetch, since both depend on the
  // same one-shot notice.
  EXPECT_TRUE(contiene(get("/").body(), "<details open>"));
  EXPECT_FALSE(contiene(get("/").body(), "<details open>"));

  // Connects the loop directly, without the form, so no notice gets in the way. Connecting alone
  // does not change the state shown; the step after it makes the exchange that does.
  bucle_->Conectar(Config{(*cola)->Url(), (*cola)->Token()});
  (void)bucle_->Paso();
  h = get("/").body();
  EXPECT_TRUE(contiene(h, "<strong>Conectado al TPV de este ordenador</strong>"));
  EXPECT_FALSE(contiene(h, "Conectado</strong> con"));

  // This computer's POS answering with an error: said, and about which POS.
  (*cola)->Intervenir([](const PeticionVista&) {
    RespuestaDemo r;
    r.estado = 500;
    r.cuerpo = "roto";
    return std::optional<RespuestaDemo>(r);
  });
  (void)bucle_->Paso();
  // The text ends at the colon because the cause follows it. The address has not changed, so the
  // page still names this computer's POS while reporting the failure.
  EXPECT_TRUE(
      contiene(get("/").body(), "<strong>Sin conectar</strong> con el TPV de este ordenador: "));

  // Another POS's code pasted here: the page speaks as the print agent's does.
  bucle_->Conectar(Config{"https://bar.brevanto.es", "tok"});
  h = get("/").body();
  EXPECT_TRUE(contiene(h, "<p class=\"mal\"><strong>Sin conectar</strong>"));
  EXPECT_FALSE(contiene(h, "con el TPV de este ordenador"));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Stands in for the updater: it returns whatever state and answer the test has set, and counts the
// requests to install. Nothing is installed.
class ActualizacionFalsa final : public ActualizacionParaWeb {
 public:
  EstadoActualizacion Estado() const override { return estado; }
  Hecho AplicarYa() override {
    ++pedidas;
    return respuesta;
  }
  EstadoActualizacion estado;
  // As constructed it means success, which the first installation request below relies on; the
  // second assigns an Error to it.
  Hecho respuesta;
  int pedidas = 0;
};

// The update's line on the page and in the live view; its button only while one is prepared,
// and what the updater answers shown as the page's notice.
TEST_F(ServidorDeEstado, LineaYBotonDeLaActualizacion) {
  ActualizacionFalsa a;
  // There is no local POS here: the update line does not depend on local mode.
  Servir(nullptr, &a);
  EXPECT_FALSE(contiene(get("/").body(), "id=\"actualizacion\"")) << "nothing to say yet";

  // In order: the state word, the sentence for the page, the version and whether it is an error.
  // The view publishes the first three; the last decides the red class on the page.
  a.estado = {"preparada", "Actualización preparada: se instalará cuando el local esté tranquilo",
              "2026.10.15", false};
  std::string h = get("/").body();
  EXPECT_TRUE(contiene(
      h,
      "<div id=\"actualizacion\"><p>Actualización preparada: se instalará cuando el local esté "
      "tranquilo</p><form method=\"post\" action=\"/actualizar\">"));
  auto v = analizarJson(get("/estado.json").body());
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["actualizacion"],
            (Json{{"estado", "preparada"},
                  {"texto", "Actualización preparada: se instalará cuando el local esté tranquilo"},
                  {"version", "2026.10.15"}}));
  EXPECT_EQ((*v)["ultimoPaso"], nullptr) << "the loop has not stepped";

  // Checks the count as well as the 403: the token must be verified before the updater is called,
  // not after.
  EXPECT_EQ(post("/actualizar", "").result_int(), 403u) << "a form without its token";
  EXPECT_EQ(a.pedidas, 0);
  EXPECT_EQ(post("/actualizar", "csrf=" + token()).result_int(), 303u);
  EXPECT_EQ(a.pedidas, 1);
  EXPECT_TRUE(
      contiene(get("/").body(),
               "Instalando la actualización: el programa se para un momento y vuelve solo."));
  // Worded with a small initial, as errors are here; the page shows it as a sentence of its own,
  // with a capital.
  a.respuesta =
      Error("se está haciendo la copia de seguridad: la actualización se instalará al terminar");
  post("/actualizar", "csrf=" + token());
  EXPECT_TRUE(contiene(
      get("/").body(),
      "Se está haciendo la copia de seguridad: la actualización se instalará al terminar"));

  // With the error flag set the sentence turns red, and the div closes right after it: the button
  // has gone because no update is prepared any more.
  a.estado = {"fallida", "No se ha podido actualizar a 2026.10.15: se sigue con 2026.09.29",
              "2026.10.15", true};
  h = get("/").body();
  EXPECT_TRUE(contiene(
      h,
      "<div id=\"actualizacion\"><p class=\"mal\">No se ha podido actualizar a 2026.10.15: se "
      "sigue con 2026.09.29</p></div>"));
}

}  // namespace
}  // namespace bv
