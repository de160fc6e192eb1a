#include "local_pos/local.h"

#include <filesystem>
#include <system_error>

#include "base/aleatorio.h"
#include "base/base64.h"
#include "base/carpetas.h"
#include "base/cripto.h"
#include "base/diario.h"
#include "base/programa.h"
#include "base/rutas.h"
#include "local_pos/local_mariadb.h"
#include "local_pos/local_php.h"
#include "local_pos/red.h"

namespace bv {

Local::Local(std::string raiz, Bucle& b, Reloj& reloj)
    : raiz_(std::move(raiz)), b_(b), reloj_(reloj) {}

Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string& raiz, Bucle& b, Reloj& reloj) {
  if (auto r = crearCarpetas(raiz, 0700); !r) return r.error();
  std::unique_ptr<Local> l(new Local(raiz, b, reloj));
  auto leida = cargarCfg(l->rutaCfg(), reloj.AhoraPared());
  if (!leida) return leida.error();
  if (!leida->apartado.empty()) {
    Registrar("local.json no se puede leer: se guarda aparte como {} y se crean claves nuevas",
              leida->apartado);
  }
  LocalCfg c = leida->cfg;
  // The four secrets belong together: the key pair and the application's password are
  // remade with root's.
  if (c.ClaveRoot.empty()) {
    c.ClaveRoot = aleatorio(16);
    c.ClaveBD = aleatorio(16);
    auto par = nuevoParX25519();
    if (!par) return par.error();
    c.ClaveVF = codificarBase64(
        std::string_view(reinterpret_cast<const char*>(par->privada.data()), par->privada.size()),
        Base64::Estandar);
    c.ClaveVFPub = codificarBase64(
        std::string_view(reinterpret_cast<const char*>(par->publica.data()), par->publica.size()),
        Base64::Estandar);
  }
  if (c.PuertoWeb == 0) c.PuertoWeb = puertoLibre(8080);
  if (c.PuertoBD == 0) c.PuertoBD = puertoLibre(33060);
  l->cfg_ = c;
  l->cfgInicial_ = c;
  if (auto r = l->guardar(); !r) return r.error();
  return l;
}

std::string Local::rutaCfg() const { return unirRuta(raiz_, "local.json"); }
std::string Local::app() const { return unirRuta(unirRuta(raiz_, "datos"), "app"); }
std::string Local::php() const { return unirRuta(unirRuta(prog_, "php"), ejecutable("php")); }
std::string Local::phpIni() const { return unirRuta(unirRuta(prog_, "php"), "php.ini"); }

LocalCfg Local::Cfg() const {
  std::lock_guard l(mu_);
  return cfg_;
}

void Local::CambiarCfg(const std::function<void(LocalCfg&)>& cambio) {
  std::lock_guard l(mu_);
  cambio(cfg_);
}

Hecho Local::guardar() {
  // Held while writing, so that two saves can never put an older copy last.
  std::lock_guard l(mu_);
  return guardarCfg(rutaCfg(), cfg_);
}

void Local::pieza(const std::string& nombre, const std::string& texto) {
  {
    std::lock_guard l(mu_);
    piezas_[nombre] = texto;
  }
  Registrar("{}: {}", nombre, texto);
}

void Local::piezaSinAnotar(const std::string& nombre, const std::string& texto) {
  std::lock_guard l(mu_);
  piezas_[nombre] = texto;
}

void Local::marcarListo() {
  std::lock_guard l(mu_);
  listo_ = true;
}

void Local::ponerError(const std::string& texto) {
  std::lock_guard l(mu_);
  error_ = texto;
}

bool Local::Listo() const {
  std::lock_guard l(mu_);
  return listo_;
}

EstadoLocal Local::Estado() const {
  std::lock_guard l(mu_);
  EstadoLocal e;
  for (const auto& [nombre, texto] : piezas_) e.Piezas.push_back({nombre, texto});
  e.Error = error_;
  return e;
}

std::string Local::URL() const { return "http://localhost:" + std::to_string(PuertoWeb()); }

std::vector<std::string> Local::DireccionesRed() const {
  return direccionesParaTablets(direccionesDeInterfaces(), PuertoWeb());
}

bool Local::instalado() const {
  std::error_code ec;
  return std::filesystem::exists(ruta(unirRuta(app(), "config.php")), ec);
}

Hecho Local::PermitirTablets() {
  if (!cortafuegos_) return Error("no se puede abrir el cortafuegos desde aquí");
  return cortafuegos_(PuertoWeb());
}

}  // namespace bv
