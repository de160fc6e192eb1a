#include "http/http_cliente.h"

#include <curl/curl.h>

#include <mutex>

#include <fmt/format.h>

#include "http/proxy.h"
#include "base/texto.h"
#include "http/url.h"

namespace bv {
namespace {

struct LiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Lista = std::unique_ptr<curl_slist, LiberarLista>;

void anadir(Lista& l, const std::string& linea) { l.reset(curl_slist_append(l.release(), linea.c_str())); }

struct Recepcion {
  std::string* cuerpo;
  size_t maximo;
  bool excedido = false;
};

size_t alRecibir(char* datos, size_t tam, size_t n, void* usuario) {
  auto* r = static_cast<Recepcion*>(usuario);
  const size_t total = tam * n;
  if (r->cuerpo->size() + total > r->maximo) {
    r->excedido = true;
    return 0;  // makes curl stop with a write error
  }
  r->cuerpo->append(datos, total);
  return total;
}

bool esRedireccion(long estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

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

Resultado<RespuestaHttp> ClienteHttp::Hacer(const PeticionHttp& original) {
  CURL* c = e_->curl;
  if (c == nullptr) return Error("no se puede iniciar el cliente HTTP");
  const auto fin = std::chrono::steady_clock::now() + e_->opciones.total;
  const EntornoProxy proxies = entornoProxy();
  PeticionHttp p = original;

  for (int saltos = 0;; ++saltos) {
    const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
        fin - std::chrono::steady_clock::now());
    if (queda.count() <= 0) return Error("tiempo de espera agotado");
    const auto url = analizarUrl(p.url);
    if (!url) return url.error();
    if (url->esquema != "http" && url->esquema != "https") {
      return Error(fmt::format("protocolo no admitido: {}", url->esquema));
    }

    curl_easy_reset(c);  // keeps the connection and DNS caches
    RespuestaHttp r;
    Recepcion recepcion{&r.cuerpo, e_->opciones.maxCuerpo};
    char detalle[CURL_ERROR_SIZE] = {0};
    Lista cabeceras;
    Lista conectarA;
    for (const auto& [k, v] : p.cabeceras) anadir(cabeceras, k + ": " + v);
    // No "Expect: 100-continue" round trip: our bodies are small forms.
    anadir(cabeceras, "Expect:");

    curl_easy_setopt(c, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(queda.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(e_->opciones.conexion.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, alRecibir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcion);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
    if (!e_->opciones.archivoCa.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, e_->opciones.archivoCa.c_str());
    const std::string proxy = proxyPara(proxies, url->esquema, url->host, url->puertoEfectivo);
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" = direct, environment ignored
    const std::string host = std::string(hostSinCorchetes(url->host));
    const std::string minus = minusculas(host);
    if (minus.size() >= 10 && minus.ends_with(".localhost")) {
      const std::string puerto = std::to_string(url->puertoEfectivo);
      anadir(conectarA, host + ":" + puerto + ":127.0.0.1:" + puerto);
      curl_easy_setopt(c, CURLOPT_CONNECT_TO, conectarA.get());
    }
    if (p.metodo == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, p.cuerpo.data());
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode res = curl_easy_perform(c);
    if (recepcion.excedido) return Error("respuesta demasiado grande");
    if (res != CURLE_OK) {
      // curl's detail names hosts and ports at most, never the URL with its query.
      std::string m = detalle[0] != 0 ? std::string(detalle) : std::string(curl_easy_strerror(res));
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
      return Error(m);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.estado);
    char* destino = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &destino);
    if (!esRedireccion(r.estado) || destino == nullptr) return r;
    if (saltos >= e_->opciones.maxRedirecciones) {
      return Error(fmt::format("demasiadas redirecciones ({})", saltos + 1));
    }
    p.url = destino;
    if (r.estado != 307 && r.estado != 308 && p.metodo == "POST") {
      // The form does not travel to the new address, and neither does its type.
      p.metodo = "GET";
      p.cuerpo.clear();
      std::erase_if(p.cabeceras, [](const auto& kv) {
        return minusculas(kv.first) == "content-type";
      });
    }
  }
}

}  // namespace bv
