/*
 * Sees an update through: waits for the port to come free, puts the new program in place, launches
 * it and polls its status page until it proves healthy or time runs out. Success is recorded and
 * ends the run there. A failure in waiting, replacing, launching or checking leaves its text in
 * one reason string and falls through to a common tail. That tail stops the new program, puts the
 * earlier one back if it had been replaced, records the failed version and launches the installed
 * program again.
 */
#include "shell/vigilante.h"

#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/diario.h"
#include "base/entorno.h"
#include "base/escucha.h"
#include "base/json.h"
#include "base/rutas.h"
#include "base/suelto.h"
#include "base/texto.h"
#include "http/cliente.h"
#include "package/actualizacion.h"
#include "shell/cambio.h"
#include "shell/datos.h"
#include "shell/modo.h"
#include "shell/registro.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

struct Vigilancia {
  std::string nueva;
  std::string anterior;
  int puerto = 0;
  std::int64_t serie = 0;
  bool local = false;
  bool impresion = false;
  Duracion limite{};
};

// Expects exactly seven arguments: new version, earlier version, port, serial, local flag,
// printing flag and limit in milliseconds. A flag is true just for "1"; other text means false,
// not an error. A wrong count, a bad number or a negative limit gives nullopt. For example,
// "9180", "41", "0", "1", "90000" in the last five places mean port 9180, serial 41, printing, 90
// s.
std::optional<Vigilancia> leerArgumentos(const std::vector<std::string>& a) {
  Vigilancia v;
  long long ms = 0;
  if (a.size() != 7 || !leerNumero(a[2], v.puerto) || !leerNumero(a[3], v.serie) ||
      !leerNumero(a[6], ms) || ms < 0) {
    return std::nullopt;
  }
  v.nueva = a[0];
  v.anterior = a[1];
  v.local = a[4] == "1";
  v.impresion = a[5] == "1";
  v.limite = std::chrono::milliseconds(ms);
  return v;
}

// The new version's own answer about itself: only "/estado.json" on its status port counts.
bool sana(const Vigilancia& v) {
  ClienteHttp::Opciones o;
  o.total = 2s;
  o.conexion = 1s;
  o.maxCuerpo = 1 << 20;
  auto r = ClienteHttp(o).Hacer(
      {"GET", fmt::format("http://127.0.0.1:{}/estado.json", v.puerto), {}, ""});
  if (!r || r->estado != 200) return false;
  auto j = analizarJson(r->cuerpo);
  if (!j || !j->is_object()) return false;
  // A missing key or a value that is not text reads as empty, so an odd answer counts as unhealthy
  // instead of throwing.
  const auto texto = [&](const char* k) {
    return j->contains(k) && (*j)[k].is_string() ? (*j)[k].get<std::string>() : "";
  };
  // An answer from another version on the same port must not pass for the new one.
  if (texto("version") != v.nueva) return false;
  if (v.local && !(j->contains("listo") && (*j)["listo"] == true)) return false;
  if (v.impresion && texto("ultimoPaso").empty()) return false;
  return true;
}

// Empty once the new version is healthy; otherwise why it is not.
std::string vigilar(Suelto& nueva, const Vigilancia& v) {
  const auto hasta = std::chrono::steady_clock::now() + v.limite;
  while (true) {
    // Life is checked before health, so an answer from some other program cannot hide that this
    // one has ended. The deadline comes last: even a limit of 0 allows one health check.
    if (!nueva.Vive()) return fmt::format("se ha cerrado al arrancar (estado {})", nueva.Estado());
    if (sana(v)) return "";
    if (std::chrono::steady_clock::now() >= hasta) {
      return fmt::format("no ha quedado lista en {} s",
                         std::chrono::duration_cast<std::chrono::seconds>(v.limite).count());
    }
    std::this_thread::sleep_for(250ms);
  }
}

// What this computer remembers, never below the serial of the list that offered the update:
// even an unreadable file must not let an older list back in.
MemoriaActualizacion memoriaDe(const std::string& ruta, const Vigilancia& v) {
  auto leida = leerMemoria(ruta);
  MemoriaActualizacion m = leida ? *leida : MemoriaActualizacion{};
  // With 40 stored and 41 offered this gives 41; with 43 stored it stays 43.
  m.serie = std::max(m.serie, v.serie);
  return m;
}

// Windows lets go of a program's file a moment after the program has ended.
Hecho conReintentos(const std::function<Hecho()>& paso) {
  // One try plus up to 20 more, 250 ms apart: about 5 s of pauses before the last error is
  // returned.
  Hecho r = paso();
  for (int i = 0; !r && i < 20; ++i) {
    std::this_thread::sleep_for(250ms);
    r = paso();
  }
  return r;
}

bool esperar(Duracion limite, const std::function<bool()>& pred) {
  const auto hasta = std::chrono::steady_clock::now() + limite;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= hasta) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

}  // namespace

// Returns 2 for unusable arguments, before anything is touched, and 0 both for an update and for a
// return to the earlier version; the log and "actualizacion.json" tell those two apart.
int vigilarActualizacion(const Compilacion& compilacion, const std::vector<std::string>& args) {
  const auto v = leerArgumentos(args);
  if (!v) return 2;
  const bool local = esLocal(compilacion.modo, variable("BV_MODO"));
  const std::string carpeta = carpetaDatos();
  registro(carpeta);
  const std::string instalado = rutaInstalada(local);
  const std::string memoria = unirRuta(carpeta, "actualizacion.json");

  // The installing process stops its POS and then ends, which frees the port.
  const bool libre = esperar(std::max<Duracion>(v->limite, 30s),
                             [&] { return Escucha::Reclamar(std::to_string(v->puerto)).ok(); });

  std::string motivo;
  std::unique_ptr<Suelto> nueva;
  // True once the new program has been put in place; the tail must not restore anything before
  // that.
  bool puesta = false;
  if (!libre) {
    motivo = "la versión anterior no ha dejado el puerto";
  } else if (auto r = conReintentos([&] { return ponerNueva(instalado); }); !r) {
    motivo = r.error().Mensaje();
  } else {
    puesta = true;
    auto lanzada = lanzarVigilado(instalado, {kActualizado});
    if (!lanzada) {
      motivo = lanzada.error().Mensaje();
    } else {
      nueva = std::move(*lanzada);
      motivo = vigilar(*nueva, *v);
      if (motivo.empty()) {
        MemoriaActualizacion m = memoriaDe(memoria, *v);
        m.de.clear();
        m.a.clear();
        // A failure noted for a different version is kept; just the one this success disproves is
        // erased.
        if (m.fallida == v->nueva) {
          m.fallida.clear();
          m.motivo.clear();
        }
        (void)guardarMemoria(memoria, m);
        Registrar("Actualizado de {} a {}", v->anterior, v->nueva);
        return 0;
      }
    }
  }

  Registrar("La versión {} no ha arrancado bien ({}): se vuelve a la {}", v->nueva, motivo,
            v->anterior);
  if (nueva) {
    // In order first (its database shut down properly), then by force.
    nueva->PedirParada();
    // The program has to be gone before its file is swapped back, since Windows holds the file of
    // a running program.
    if (!esperar(30s, [&] { return !nueva->Vive(); })) {
      nueva->Matar();
      (void)esperar(5s, [&] { return !nueva->Vive(); });
    }
  }
  if (puesta) {
    if (auto r = conReintentos([&] { return volverAlAnterior(instalado); }); !r)
      Registrar("{}", r.error().Mensaje());
  }
  MemoriaActualizacion m = memoriaDe(memoria, *v);
  m.fallida = v->nueva;
  m.serieFallida = v->serie;
  m.motivo = motivo;
  m.de.clear();
  m.a.clear();
  (void)guardarMemoria(memoria, m);
  Registrar("No se ha podido actualizar a {}: se sigue con {}", v->nueva, v->anterior);
  if (auto r = lanzarSuelto(instalado, {kActualizado}); !r) Registrar("{}", r.error().Mensaje());
  return 0;
}

}  // namespace bv
