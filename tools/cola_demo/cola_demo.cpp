/*
 * Serves a small print queue over HTTP from one background thread that runs the server. Each
 * request is read whole, turned into a PeticionVista, recorded, and then answered by the test hook
 * if it supplies an answer, otherwise by the queue's own rules for "/" and "/Tpv". Jobs enter
 * through Encolar or EncolarJson and leave through "print-next"; with redelivery on they wait in
 * entregados_ until reported done or failed. Callers and request handling share this state under
 * estado_mu_, which is released before an answer is delayed or sent.
 */
#include "cola_demo.h"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "base/base64.h"
#include "base/json.h"
#include "base/texto.h"
#include "http/formulario.h"

namespace bv {

namespace {

// The first match wins when a key is repeated. A missing key gives an empty string, the same as a
// key sent with no value.
std::string buscar(const std::vector<std::pair<std::string, std::string>>& pares,
                   const std::string& clave, bool sinMayusculas) {
  for (const auto& [k, v] : pares) {
    if (sinMayusculas ? minusculas(k) == minusculas(clave) : k == clave) return v;
  }
  return {};
}

}  // namespace

std::string PeticionVista::Consulta(const std::string& c) const {
  return buscar(consulta, c, false);
}
std::string PeticionVista::Campo(const std::string& c) const {
  return buscar(formulario, c, false);
}
std::string PeticionVista::Cabecera(const std::string& n) const {
  return buscar(cabeceras, n, true);
}

Resultado<std::unique_ptr<ColaDemo>> ColaDemo::Nueva(std::string token, std::string puerto) {
  auto escucha = Escucha::Reclamar(puerto);
  if (!escucha) return escucha.error();
  // The constructor is private, so std::make_unique could not call it. The handler captures this,
  // so the object has to keep its address.
  return std::unique_ptr<ColaDemo>(new ColaDemo(std::move(token), std::move(*escucha)));
}

ColaDemo::ColaDemo(std::string token, std::unique_ptr<Escucha> escucha) : token_(std::move(token)) {
  servidor_ = std::make_unique<ServidorHttp>(std::move(escucha), [this](Intercambio& x) {
    // As manejadorCompleto, which cannot drop a connection.
    auto cuerpo = x.LeerHasta(8u << 20);
    // A failed read gives 400 and a body over 8u << 20 = 8388608 bytes gives 413. Neither reaches
    // atender, so neither appears in peticiones_.
    if (!cuerpo || cuerpo->demasiado) {
      RespuestaSaliente r{cuerpo ? http::status::payload_too_large : http::status::bad_request,
                          x.Peticion().version()};
      r.set(http::field::content_type, "text/plain; charset=utf-8");
      r.body() = cuerpo ? "Petición demasiado grande\n" : "Petición no válida\n";
      r.prepare_payload();
      (void)x.Responder(std::move(r));
      return;
    }
    PeticionEntrante p(x.Peticion());
    p.body() = std::move(cuerpo->datos);
    auto r = atender(p);
    if (!r) {
      // A begun answer that never ends: the server drops the connection.
      CabecerasSalientes c;
      c.result(http::status::ok);
      c.set(http::field::content_length, "100");
      (void)x.Empezar(std::move(c));
      return;
    }
    (void)x.Responder(std::move(*r));
  });
  // Started last, because the thread uses servidor_ as soon as it runs.
  hilo_ = std::thread([this] { servidor_->Servir(); });
}

ColaDemo::~ColaDemo() {
  // Parar comes before join, since join waits for Servir to return; destroying a std::thread that
  // is still joinable would end the process.
  servidor_->Parar();
  hilo_.join();
}

std::string ColaDemo::Url() const { return fmt::format("http://127.0.0.1:{}", Puerto()); }

std::string ColaDemo::Codigo() const {
  Json j = Json::object();
  j["url"] = Url();
  j["token"] = token_;
  return "BV1:" + codificarBase64(j.dump(), Base64::UrlSinRelleno);
}

void ColaDemo::EncolarJson(std::string json) {
  std::lock_guard l(estado_mu_);
  cola_.push_back(std::move(json));
}

void ColaDemo::Reentregar(bool si) {
  std::lock_guard l(estado_mu_);
  reentregar_ = si;
}

std::vector<std::int64_t> ColaDemo::Hechos() const {
  std::lock_guard l(estado_mu_);
  return hechos_;
}

std::int64_t ColaDemo::Encolar(const std::string& destino, const std::string& impresora,
                               const std::string& bytes) {
  std::lock_guard l(estado_mu_);
  // Ids run 1, 2, 3 in queue order. EncolarJson does not touch this counter, so an id inside its
  // JSON may equal one given here.
  const std::int64_t id = siguienteId_++;
  Json j = Json::object();
  j["id"] = id;
  j["destino"] = destino;
  j["impresora"] = impresora;
  j["ancho"] = 80;
  // Ticket bytes include control codes and need not be valid UTF-8, so they travel in the JSON as
  // Base64.
  j["escpos"] = codificarBase64(bytes, Base64::Estandar);
  cola_.push_back(j.dump());
  return id;
}

// Counts only jobs not yet handed out; one waiting in entregados_ is not included.
size_t ColaDemo::Pendientes() const {
  std::lock_guard l(estado_mu_);
  return cola_.size();
}

std::vector<PeticionVista> ColaDemo::Peticiones() const {
  std::lock_guard l(estado_mu_);
  return peticiones_;
}

size_t ColaDemo::EsperarPeticiones(size_t n, std::chrono::milliseconds limite) const {
  std::unique_lock l(estado_mu_);
  // The condition is tested before sleeping, so requests that arrived earlier count. On timeout
  // the result is below n.
  nueva_peticion_.wait_for(l, limite, [&] { return peticiones_.size() >= n; });
  return peticiones_.size();
}

// The hook runs with estado_mu_ held, so it must not call Encolar, Peticiones or other locking
// methods: the mutex is not recursive. An empty function removes it.
void ColaDemo::Intervenir(std::function<std::optional<RespuestaDemo>(const PeticionVista&)> f) {
  std::lock_guard l(estado_mu_);
  intervenir_ = std::move(f);
}

// A POS page of this origin that prints straight through the agent ("/directo"), as the
// real POS does from the browser. The agent's port comes in the query: ?agente=9180.
constexpr std::string_view kPaginaDirecto = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>TPV de demostración</title></head>
<body>
<h1>TPV de demostración</h1>
<p>Página de prueba: imprime un ticket directamente en el agente de este ordenador.</p>
<button id="imprimir">Imprimir directo</button>
<p id="resultado" role="status"></p>
<script>
const agente = new URLSearchParams(location.search).get('agente') || '9180';
const ticket = btoa('\x1b@TICKET DIRECTO\n\x1bd\x03');
document.getElementById('imprimir').addEventListener('click', async () => {
  const salida = document.getElementById('resultado');
  try {
    const r = await fetch('http://127.0.0.1:' + agente + '/directo', {
      method: 'POST', headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({escpos: ticket})});
    salida.textContent = r.status + ' ' + await r.text();
  } catch (e) {
    salida.textContent = 'error: ' + e.message;
  }
});
</script>
</body></html>
)";

RespuestaDemo ColaDemo::normal(const PeticionVista& v) {
  if (v.ruta == "/") {
    return {200, std::string(kPaginaDirecto), {{"Content-Type", "text/html; charset=utf-8"}}, {}};
  }
  if (v.ruta != "/Tpv") return {404, "no encontrado\n", {}, {}};
  if (v.Consulta("token") != token_) return {401, "token no válido\n", {}, {}};
  const std::string accion = v.Consulta("action");
  if (accion == "print-next") {
    // With jobs 1 and 2 queued, each "print-next" returns job 1 until its id is reported; only
    // then does job 2 leave cola_.
    if (reentregar_ && !entregados_.empty()) {
      return {200, entregados_.front().second, {{"Content-Type", "application/json"}}, {}};
    }
    if (cola_.empty()) return {204, "", {}, {}};
    RespuestaDemo r{200, std::move(cola_.front()), {{"Content-Type", "application/json"}}, {}};
    cola_.pop_front();
    if (reentregar_) {
      if (auto j = analizarJson(r.cuerpo); j && j->is_object() && j->contains("id")) {
        // The id is kept as JSON text, so the number 7 becomes "7" and compares equal to id=7 in
        // the query.
        entregados_.emplace_back((*j)["id"].dump(), r.cuerpo);
      }
    }
    return r;
  }
  if (accion == "print-done" || accion == "print-error" || accion == "print-impresoras") {
    if (v.metodo != "POST") return {405, "", {}, {}};
    const std::string id = v.Consulta("id");
    if (accion != "print-impresoras") {
      // An id that is not waiting removes nothing and still gets the ok answer.
      std::erase_if(entregados_, [&](const auto& e) { return e.first == id; });
    }
    if (accion == "print-done") hechos_.push_back(std::atoll(id.c_str()));
    return {200, "{\"ok\":true}", {{"Content-Type", "application/json"}}, {}};
  }
  return {400, "acción desconocida\n", {}, {}};
}

std::optional<RespuestaSaliente> ColaDemo::atender(const PeticionEntrante& p) {
  PeticionVista v;
  v.metodo = std::string(p.method_string());
  v.objetivo = std::string(p.target());
  const size_t q = v.objetivo.find('?');
  // "/Tpv?action=print-next" gives "/Tpv"; without a '?', q is npos and substr keeps the whole
  // target.
  v.ruta = v.objetivo.substr(0, q);
  if (q != std::string::npos) v.consulta = decodificarFormulario(v.objetivo.substr(q + 1));
  for (const auto& campo : p) {
    v.cabeceras.emplace_back(std::string(campo.name_string()), std::string(campo.value()));
  }
  v.cuerpo = p.body();
  v.formulario = decodificarFormulario(v.cuerpo);

  RespuestaDemo r;
  {
    std::lock_guard l(estado_mu_);
    peticiones_.push_back(v);
    std::optional<RespuestaDemo> forzada;
    // A forced answer skips normal altogether, so the queue, entregados_ and hechos_ stay as they
    // were.
    if (intervenir_) forzada = intervenir_(v);
    r = forzada ? std::move(*forzada) : normal(v);
  }
  // Waiters wake once the request is recorded, before any delay, so the client may not have its
  // answer yet.
  nueva_peticion_.notify_all();
  if (r.retraso.count() > 0) std::this_thread::sleep_for(r.retraso);
  if (r.cortar) return std::nullopt;

  RespuestaSaliente s{static_cast<http::status>(r.estado), p.version()};
  for (const auto& [k, val] : r.cabeceras) s.set(k, val);
  s.keep_alive(p.keep_alive());
  s.body() = std::move(r.cuerpo);
  // Has to follow the body assignment, because it sets Content-Length from the body's size.
  s.prepare_payload();
  return s;
}

std::string ticketDeMuestra(int numero) {
  std::string t = "\x1b@";  // initialise
  // The literal is split because 'a' is a hex digit and would be read as part of the \x1b escape;
  // the same goes for 'd' below.
  t += "\x1b"
       "a\x01";  // centred
  t += "BAR DE DEMOSTRACION\n";
  // The explicit length of 3 keeps the NUL, where appending a plain C string would stop before it.
  t.append(
      "\x1b"
      "a\x00",
      3);  // left (the NUL is part of the command)
  t += fmt::format("Ticket {}\n", numero);
  t += "1 x Cafe con leche     1,40\n";
  t += "1 x Tostada            2,10\n";
  t += "TOTAL                  3,50\n";
  t += "\x1b"
       "d\x03";          // feed three lines
  t += "\x1dV\x41\x03";  // partial cut
  return t;
}

}  // namespace bv
