#include "local_pos/credenciales.h"

#include "base/aleatorio.h"
#include "base/carpetas.h"
#include "base/disco.h"
#include "base/rutas.h"

namespace bv {

Resultado<std::unique_ptr<Credenciales>> Credenciales::Crear(const std::string& carpeta,
                                                             std::string_view clave) {
  if (auto r = crearCarpetas(carpeta, 0700); !r) return r.error();
  // Option files take a quoted value with backslash escapes.
  std::string valor;
  for (char c : clave) {
    if (c == '\\' || c == '"') valor.push_back('\\');
    valor.push_back(c);
  }
  // A name of its own per run: runs of several tasks at once never share (or remove) a file.
  const std::string archivo = unirRuta(carpeta, "cliente-" + aleatorio(8) + ".cnf");
  if (auto r = ReemplazarArchivo(archivo, "[client]\npassword=\"" + valor + "\"\n", 0600); !r) {
    return r.error();
  }
  return std::unique_ptr<Credenciales>(new Credenciales(archivo));
}

Credenciales::~Credenciales() { (void)DiscoDelSistema().Borrar(ruta_); }

}  // namespace bv
