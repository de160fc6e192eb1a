#include "http/cliente.h"

#include <curl/curl.h>

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/entorno.h"
#include "base/texto.h"
#include "http/proxy.h"
#include "http/url.h"

namespace bv {
namespace {

struct LiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Lista = std::unique_ptr<curl_slist, LiberarLista>;

void anadir(Lista& l, const std::string& linea) {
  l.reset(curl_slist_append(l.release(), linea.c_str()));
}

bool esRedireccion(long estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

struct Envio {
  FuenteCuerpo* fuente;
  std::optional<Error> error;
};

size_t alEnviar(char* destino, size_t tam, size_t n, void* usuario) {
  auto* e = static_cast<Envio*>(usuario);
  auto r = e->fuente->Leer(destino, tam * n);
  if (!r) {
    e->error = r.error();
    return CURL_READFUNC_ABORT;
  }
  return *r;
}

// curl rewinds on its own when it must send the body again (a reused connection that had
// closed); only a rewind to the start is ever asked for.
int alRebobinar(void* usuario, curl_off_t desplazamiento, int origen) {
  auto* e = static_cast<Envio*>(usuario);
  if (desplazamiento != 0 || origen != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (auto r = e->fuente->Rebobinar(); !r) {
    e->error = r.error();
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// What the write callback needs for one hop.
struct Entrega {
  CURL* curl;
  ClienteHttp::Receptor* receptor;
  bool cabezaDada = false;
  bool descartar = false;  // the body of a redirect that will be followed
  bool parado = false;     // the receptor asked to stop
};

// The status, and whether this answer is a redirect that will be followed.
std::pair<long, bool> estadoDe(CURL* c) {
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  char* destino = nullptr;
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &destino);
  return {estado, esRedireccion(estado) && destino != nullptr};
}

void darTipo(CURL* c, ClienteHttp::Receptor& r) {
  char* tipo = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &tipo);
  r.Tipo(tipo != nullptr ? std::string_view(tipo) : std::string_view());
}

bool darCabeza(Entrega& e) {
  e.cabezaDada = true;
  long estado = 0;
  curl_easy_getinfo(e.curl, CURLINFO_RESPONSE_CODE, &estado);
  // curl works out where a redirect goes only once the answer is over; until then the
  // Location header tells that this body is not the one the caller wants.
  struct curl_header* donde = nullptr;
  if (esRedireccion(estado) &&
      curl_easy_header(e.curl, "Location", 0, CURLH_HEADER, -1, &donde) == CURLHE_OK) {
    e.descartar = true;
    return true;
  }
  curl_off_t largo = -1;
  curl_easy_getinfo(e.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
  darTipo(e.curl, *e.receptor);
  return e.receptor->Cabeza(estado, static_cast<long long>(largo));
}

int alProgreso(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* e = static_cast<Entrega*>(usuario);
  if (e->receptor->Seguir()) return 0;
  e->parado = true;
  return 1;  // makes curl stop with an aborted-by-callback error
}

size_t alRecibir(char* datos, size_t tam, size_t n, void* usuario) {
  auto* e = static_cast<Entrega*>(usuario);
  const size_t total = tam * n;
  if (!e->cabezaDada && !darCabeza(*e)) {
    e->parado = true;
    return 0;  // makes curl stop with a write error
  }
  if (e->descartar) return total;
  if (!e->receptor->Trozo(std::string_view(datos, total))) {
    e->parado = true;
    return 0;
  }
  return total;
}

// The whole body in memory, up to a limit.
class EnTexto final : public ClienteHttp::Receptor {
 public:
  EnTexto(std::string& cuerpo, size_t maximo) : cuerpo_(cuerpo), maximo_(maximo) {}
  bool Cabeza(long /*estado*/, long long /*largo*/) override { return true; }
  bool Trozo(std::string_view datos) override {
    if (cuerpo_.size() + datos.size() > maximo_) {
      excedido = true;
      return false;
    }
    cuerpo_.append(datos);
    return true;
  }
  bool excedido = false;

 private:
  std::string& cuerpo_;
  size_t maximo_;
};

}  // namespace

struct ClienteHttp::Estado {
  Opciones opciones;
  CURL* curl = nullptr;
};

ClienteHttp::ClienteHttp(Opciones opciones) : e_(std::make_unique<Estado>()) {
  static std::once_flag iniciado;
  std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  e_->opciones = opciones;
  e_->curl = curl_easy_init();
}

ClienteHttp::~ClienteHttp() {
  if (e_->curl) curl_easy_cleanup(e_->curl);
}

Resultado<RespuestaHttp> ClienteHttp::Hacer(const PeticionHttp& peticion) {
  RespuestaHttp r;
  EnTexto receptor(r.cuerpo, e_->opciones.maxCuerpo);
  auto estado = Recibir(peticion, receptor);
  if (receptor.excedido) return Error("respuesta demasiado grande");
  if (!estado) return estado.error();
  r.estado = *estado;
  return r;
}

Resultado<long> ClienteHttp::Recibir(const PeticionHttp& original, Receptor& receptor) {
  CURL* c = e_->curl;
  if (c == nullptr) return Error("no se puede iniciar el cliente HTTP");
  const bool conLimite = e_->opciones.total.count() > 0;
  const auto fin = std::chrono::steady_clock::now() + e_->opciones.total;
  const EntornoProxy proxies = entornoProxy();
  PeticionHttp p = original;

  for (int saltos = 0;; ++saltos) {
    const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    if (conLimite && queda.count() <= 0) return Error("tiempo de espera agotado");
    const auto url = analizarUrl(p.url);
    if (!url) return url.error();
    if (url->esquema != "http" && url->esquema != "https") {
      return Error(fmt::format("protocolo no admitido: {}", url->esquema));
    }

    curl_easy_reset(c);  // keeps the connection and DNS caches
    Entrega entrega{c, &receptor};
    Envio envio{p.fuente, std::nullopt};
    char detalle[CURL_ERROR_SIZE] = {0};
    Lista cabeceras;
    Lista conectarA;
    for (const auto& [k, v] : p.cabeceras) anadir(cabeceras, k + ": " + v);
    // No "Expect: 100-continue" round trip: servers that ignore it (PHP's own) would hold
    // every upload back for a second.
    anadir(cabeceras, "Expect:");
    if (p.metodo == "POST" && p.fuente != nullptr) anadir(cabeceras, "Transfer-Encoding: chunked");

    curl_easy_setopt(c, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle);
    if (conLimite) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(queda.count()));
    if (e_->opciones.sinDatos.count() > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(e_->opciones.sinDatos.count()));
    }
    // Certificates are always verified; the usual OpenSSL variables name another trust store
    // (a company's own CA, a test's).
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string ca = variable("SSL_CERT_FILE"); !ca.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    }
    if (const std::string cas = variable("SSL_CERT_DIR"); !cas.empty()) {
      curl_easy_setopt(c, CURLOPT_CAPATH, cas.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(e_->opciones.conexion.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, alRecibir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &entrega);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, alProgreso);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &entrega);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    if (!e_->opciones.archivoCa.empty())
      curl_easy_setopt(c, CURLOPT_CAINFO, e_->opciones.archivoCa.c_str());
    const std::string proxy = proxyPara(proxies, url->esquema, url->host, url->puertoEfectivo);
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" = direct, environment ignored
    const std::string host = std::string(hostSinCorchetes(url->host));
    const std::string minus = minusculas(host);
    if (minus.size() >= 10 && minus.ends_with(".localhost")) {
      const std::string puerto = std::to_string(url->puertoEfectivo);
      anadir(conectarA, host + ":" + puerto + ":127.0.0.1:" + puerto);
      curl_easy_setopt(c, CURLOPT_CONNECT_TO, conectarA.get());
    }
    if (p.metodo == "POST" && p.fuente != nullptr) {
      if (saltos > 0) {
        if (auto rb = p.fuente->Rebobinar(); !rb) return rb.error();
      }
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
      curl_easy_setopt(c, CURLOPT_READFUNCTION, alEnviar);
      curl_easy_setopt(c, CURLOPT_READDATA, &envio);
      curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, alRebobinar);
      curl_easy_setopt(c, CURLOPT_SEEKDATA, &envio);
    } else if (p.metodo == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, p.cuerpo.data());
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode res = curl_easy_perform(c);
    if (envio.error) return *envio.error;
    if (entrega.parado) return estadoDe(c).first;
    if (res != CURLE_OK) {
      // curl's detail names hosts and ports at most, never the URL with its query.
      std::string m = detalle[0] != 0 ? std::string(detalle) : std::string(curl_easy_strerror(res));
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
      return Error(m);
    }
    const auto [estado, redirige] = estadoDe(c);
    if (!redirige) {
      // An empty body never reached the callback; a discarded one led nowhere after all.
      if (!entrega.cabezaDada || entrega.descartar) {
        darTipo(c, receptor);
        (void)receptor.Cabeza(estado, 0);
      }
      return estado;
    }
    char* destino = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &destino);
    if (saltos >= e_->opciones.maxRedirecciones) {
      return Error(fmt::format("demasiadas redirecciones ({})", saltos + 1));
    }
    p.url = destino;
    if (estado != 307 && estado != 308 && p.metodo == "POST") {
      // The form does not travel to the new address, and neither does its type.
      p.metodo = "GET";
      p.cuerpo.clear();
      p.fuente = nullptr;
      std::erase_if(p.cabeceras,
                    [](const auto& kv) { return minusculas(kv.first) == "content-type"; });
    }
  }
}

}  // namespace bv
