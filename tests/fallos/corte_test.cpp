// Power cuts through the fake disk: each of the program's durable writes is run once with the
// power going right after each of its calls in turn (and once before the first), and the
// program then starts again from what the disk kept. Its own reader must take the whole old
// state or the whole new one, never anything else and never a file put aside; from the cut
// that follows the write's last call on, the new one. The table of what each cut left is
// printed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "apoyo/temporal.h"
#include "base/carpetas.h"
#include "base/disco_falso.h"
#include "base/reloj_falso.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "package/apoyo_zip.h"
#include "package/preparar.h"
#include "print_agent/config.h"
#include "shell/cambio.h"
#include "shell/datos.h"
#include "shell/instalar.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

enum class Lado { Viejo, Nuevo };

// One durable write. Each function gets a folder of its own, the same for the three steps.
struct Escritura {
  std::string nombre;
  // Lays down the old state, whole and durable (through the real disk).
  std::function<void(const std::string& dir)> preparar;
  // The write of the new state, through the disk given.
  std::function<Hecho(const std::string& dir, Disco& disco)> escribir;
  // The program's reader after the restart: which state it took, or why it took neither.
  std::function<Resultado<Lado>(const std::string& dir)> leer;
};

// The cuts of one write: what each left ('V' old, 'N' new, 'X' neither).
struct Fila {
  std::string nombre;
  int llamadas = 0;
  std::string resultado;
};

Fila cortarEnCadaPaso(const Escritura& e) {
  Fila f{e.nombre, 0, ""};
  {
    CarpetaPrivada dir = prueba::carpetaTemporal();
    e.preparar(dir.Ruta());
    DiscoFalso contar;
    const Hecho r = e.escribir(dir.Ruta(), contar);
    EXPECT_TRUE(r) << e.nombre << ": " << r.error().Mensaje();
    f.llamadas = contar.Llamadas();
    const auto l = e.leer(dir.Ruta());
    EXPECT_TRUE(l && *l == Lado::Nuevo)
        << e.nombre << ": a write without a cut leaves the new state";
  }
  bool yaNuevo = false;
  for (int n = 0; n <= f.llamadas; ++n) {
    CarpetaPrivada dir = prueba::carpetaTemporal();
    e.preparar(dir.Ruta());
    DiscoFalso disco;
    if (n == 0) {
      disco.Cortar();
    } else {
      disco.CortarTras(n);
      (void)e.escribir(dir.Ruta(), disco);
      EXPECT_TRUE(disco.Cortado())
          << e.nombre << ": the write made fewer calls than counted, cut " << n;
    }
    const auto l = e.leer(dir.Ruta());
    if (!l) {
      ADD_FAILURE() << e.nombre << ", cut after call " << n << ": " << l.error().Mensaje();
      f.resultado += 'X';
      continue;
    }
    f.resultado += *l == Lado::Viejo ? 'V' : 'N';
    EXPECT_FALSE(yaNuevo && *l == Lado::Viejo)
        << e.nombre << ": the old state came back after a cut at " << n;
    yaNuevo = yaNuevo || *l == Lado::Nuevo;
  }
  EXPECT_EQ(f.resultado.back(), 'N')
      << e.nombre << ": a finished write must survive the cut that follows it";
  return f;
}

Resultado<Lado> cualDe(const std::string& hay, const std::string& viejo, const std::string& nuevo,
                       const std::string& que) {
  if (hay == viejo) return Lado::Viejo;
  if (hay == nuevo) return Lado::Nuevo;
  return Error(que + " no es ni el anterior ni el nuevo (" + std::to_string(hay.size()) +
               " bytes)");
}

// The state read, as long as the file has exactly the permission bits it is written with.
Resultado<Lado> conPermisos(Resultado<Lado> lado, const std::string& ruta, unsigned permisos) {
  std::error_code ec;
  const auto p = static_cast<unsigned>(fs::status(ruta, ec).permissions()) & 0777u;
  if (lado && !ec && p != permisos)
    return Error(ruta + " ha quedado con permisos " + std::to_string(p));
  return lado;
}

std::string leerSiHay(const std::string& ruta) {
  auto t = LeerArchivo(ruta);
  return t ? *t : std::string("<no está>");
}

// Random bytes of n, a fixed sequence per seed: executables, packages.
std::string binario(size_t n, unsigned semilla) {
  std::mt19937 azar(semilla);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(azar());
  return s;
}

LocalCfg cfgCon(const std::string& hash) {
  LocalCfg c;
  c.PuertoWeb = 8080;
  c.PuertoBD = 33060;
  c.ClaveRoot = std::string(32, 'r');
  c.ClaveBD = std::string(32, 'd');
  c.ClaveVF = "cHJpdg==";
  c.ClaveVFPub = "cHVi";
  c.CopiaHash = hash;
  return c;
}

// The user's folders, all inside dir: the installer writes nowhere else.
void casaEn(const std::string& dir) {
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/datos").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
}

std::vector<Escritura> escrituras() {
  std::vector<Escritura> l;

  l.push_back({"config.json",
               [](const std::string& d) {
                 ASSERT_TRUE(GuardarConfig(d + "/config.json", "http://127.0.0.1:8080", "viejo"));
               },
               [](const std::string& d, Disco& disco) {
                 return GuardarConfig(d + "/config.json", "http://127.0.0.1:8080", "nuevo", disco);
               },
               [](const std::string& d) -> Resultado<Lado> {
                 const ConfigCargada c = CargarConfig(d + "/config.json");
                 if (c.error) return *c.error;
                 return conPermisos(cualDe(c.cfg.Token, "viejo", "nuevo", "el token"),
                                    d + "/config.json", 0600);
               }});

  // The secrets are what matters: the next start must open the database made with them.
  const auto localJson = [](const std::string& d) -> Resultado<Lado> {
    RelojFalso reloj;
    auto a = NuevosAjustes(d + "/local", reloj);
    if (!a) return a.error();
    const LocalCfg c = (*a)->Cfg();
    for (const auto& e : fs::directory_iterator(d + "/local")) {
      if (e.path().filename() != "local.json" &&
          e.path().filename().string().find(".dañado") != std::string::npos) {
        return Error("local.json apartado como dañado");
      }
    }
    if (c.ClaveRoot != cfgCon("").ClaveRoot || c.ClaveBD != cfgCon("").ClaveBD ||
        c.ClaveVF != cfgCon("").ClaveVF) {
      return Error("claves nuevas: la base de datos ya no abre");
    }
    return conPermisos(cualDe(c.CopiaHash, "hash-viejo", "hash-nuevo", "copia_hash"),
                       d + "/local/local.json", 0600);
  };
  const auto localViejo = [](const std::string& d) {
    ASSERT_TRUE(crearCarpetas(d + "/local", 0700));
    ASSERT_TRUE(guardarCfg(d + "/local/local.json", cfgCon("hash-viejo")));
  };
  l.push_back({"local.json", localViejo,
               [](const std::string& d, Disco& disco) {
                 return guardarCfg(d + "/local/local.json", cfgCon("hash-nuevo"), disco);
               },
               localJson});
  // A start (which saves the settings again) and then a backup noting its hash.
  l.push_back({"local.json, arranque y copia", localViejo,
               [](const std::string& d, Disco& disco) -> Hecho {
                 RelojFalso reloj;
                 auto a = NuevosAjustes(d + "/local", reloj, disco);
                 if (!a) return a.error();
                 (*a)->CambiarCfg([](LocalCfg& c) {
                   c.CopiaHash = "hash-nuevo";
                   c.CopiaFecha = "17/12 20:00";
                 });
                 return (*a)->Guardar();
               },
               localJson});

  struct Php {
    ConfigPHP viejo, nuevo;
  };
  auto php = std::make_shared<Php>();
  {
    const Aplicacion app("/nada", cfgCon(""));
    php->viejo = app.ConfigBase("Bar Viejo");
    php->nuevo = app.ConfigBase("Bar Nuevo");
  }
  l.push_back({"config.php",
               [php](const std::string& d) {
                 ASSERT_TRUE(Aplicacion(d, cfgCon("")).EscribirConfig(php->viejo));
               },
               [php](const std::string& d, Disco& disco) {
                 return Aplicacion(d, cfgCon("")).EscribirConfig(php->nuevo, disco);
               },
               [php](const std::string& d) -> Resultado<Lado> {
                 const Aplicacion app(d, cfgCon(""));
                 const std::string archivo = app.app() + "/config.php";
                 return conPermisos(cualDe(leerSiHay(archivo), textoConfig(php->viejo),
                                           textoConfig(php->nuevo), "config.php"),
                                    archivo, 0600);
               }});

  // A self-update of the installed program: 300 kB, several blocks of the copy.
  const std::string a = binario(300 << 10, 1);
  const std::string b = binario(300 << 10, 2);
  l.push_back({"programa instalado",
               [a, b](const std::string& d) {
                 casaEn(d);
                 prueba::escribirArchivo(d + "/A", a);
                 prueba::escribirArchivo(d + "/B", b);
                 ASSERT_TRUE(instalar(d + "/A", false));
               },
               [](const std::string& d, Disco& disco) {
                 casaEn(d);
                 return instalar(d + "/B", false, disco);
               },
               [a, b](const std::string& d) -> Resultado<Lado> {
                 casaEn(d);
                 return conPermisos(
                     cualDe(leerSiHay(rutaInstalada(false)), a, b, "el programa instalado"),
                     rutaInstalada(false), 0755);
               }});

  // The update's swap, as the installing program and then its watchdog make it: the
  // installed name always holds a whole program, and once it holds the new one the previous
  // version is kept whole beside it, for the watchdog to put back.
  l.push_back({"actualización: la versión nueva en su sitio",
               [a, b](const std::string& d) {
                 prueba::escribirArchivo(d + "/Brevanto TPV", a);
                 ::chmod((d + "/Brevanto TPV").c_str(), 0755);
                 prueba::escribirArchivo(rutaNueva(d + "/Brevanto TPV"), b);
                 ::chmod(rutaNueva(d + "/Brevanto TPV").c_str(), 0755);
               },
               [](const std::string& d, Disco& disco) -> Hecho {
                 if (auto r = guardarAnterior(d + "/Brevanto TPV", disco); !r) return r;
                 return ponerNueva(d + "/Brevanto TPV", disco);
               },
               [a, b](const std::string& d) -> Resultado<Lado> {
                 const std::string instalado = d + "/Brevanto TPV";
                 auto lado = conPermisos(
                     cualDe(leerSiHay(instalado), a, b, "el programa instalado"), instalado, 0755);
                 if (lado && *lado == Lado::Nuevo && leerSiHay(rutaAnterior(instalado)) != a) {
                   return Error("la versión anterior no está entera para volver a ella");
                 }
                 return lado;
               }});
  l.push_back({"actualización: vuelta a la anterior",
               [a, b](const std::string& d) {
                 prueba::escribirArchivo(d + "/Brevanto TPV", b);
                 ::chmod((d + "/Brevanto TPV").c_str(), 0755);
                 prueba::escribirArchivo(rutaAnterior(d + "/Brevanto TPV"), a);
                 ::chmod(rutaAnterior(d + "/Brevanto TPV").c_str(), 0755);
               },
               [](const std::string& d, Disco& disco) {
                 return volverAlAnterior(d + "/Brevanto TPV", disco);
               },
               [a, b](const std::string& d) -> Resultado<Lado> {
                 const std::string instalado = d + "/Brevanto TPV";
                 return conPermisos(cualDe(leerSiHay(instalado), b, a, "el programa instalado"),
                                    instalado, 0755);
               }});

  // The package unpacked into "programa/<version>": absent (the old state: it is unpacked
  // again) or whole, never a folder with "version.txt" and a file that is not whole.
  auto entradas = std::make_shared<std::vector<prueba::EntradaZip>>();
  entradas->push_back({"version.txt", "2026.10.1\n"});
  for (int i = 0; i < 3; ++i) {
    entradas->push_back(
        {"app/Core/archivo" + std::to_string(i) + ".php", binario(100 << 10, 10 + i)});
  }
  entradas->push_back({"bin/mariadbd", binario(100 << 10, 20)});
  l.push_back({"paquete descomprimido",
               [entradas](const std::string& d) {
                 prueba::escribirZip(d + "/paquete.zip", *entradas);
                 fs::create_directories(d + "/local");
               },
               [](const std::string& d, Disco& disco) -> Hecho {
                 OpcionesPaquete o;
                 o.programa = d + "/paquete.zip";
                 o.base =
                     "http://127.0.0.1:9/";  // nothing there: the package given is the one used
                 o.disco = &disco;
                 auto r = PrepararPaquete(d + "/local", o);
                 if (!r) return r.error();
                 return {};
               },
               [entradas](const std::string& d) -> Resultado<Lado> {
                 const std::string carpeta = d + "/local/programa/2026.10.1";
                 if (!fs::exists(carpeta + "/version.txt")) return Lado::Viejo;
                 for (const auto& e : *entradas) {
                   if (leerSiHay(carpeta + "/" + e.nombre) != e.datos) {
                     return Error("version.txt está pero " + e.nombre + " no está entero");
                   }
                 }
                 return Lado::Nuevo;
               }});
  return l;
}

TEST(CorteDeLuz, CadaEscrituraDuraderaEnCadaPaso) {
  std::vector<Fila> tabla;
  for (const Escritura& e : escrituras()) {
    tabla.push_back(cortarEnCadaPaso(e));
    if (HasFatalFailure()) return;
  }
  std::cout << "escritura | llamadas | corte tras la llamada 0.."
            << " (V: la anterior, N: la nueva, X: ninguna)\n";
  for (const Fila& f : tabla)
    std::cout << f.nombre << " | " << f.llamadas << " | " << f.resultado << "\n";
}

}  // namespace
}  // namespace bv
