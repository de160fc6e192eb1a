/*
 * Checks the support report at three levels: the two functions that hide secrets, the whole zip as
 * the status page sends it, and a report whose receiver fails halfway. The full test plants known
 * secrets in settings files, downloads the report through the server and searches the unpacked
 * members for them. abrirZip does the unpacking, so the zip is judged by its contents and not by
 * its bytes. That test also redirects the process-wide log, and has to put it back before it can
 * stop early.
 */
#include "status_web/informe.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/chrono.h>

#include <map>

#include "base/carpetas.h"
#include "base/diario.h"
#include "base/json.h"
#include "status_web/apoyo_web.h"

namespace bv {
namespace {

using prueba::LocalFalso;
using prueba::ServidorDeEstado;

// The members of a zip by name, read back with the library that any reader would use.
std::map<std::string, std::string> abrirZip(const std::string& zip) {
  // The map sorts the members by name, so their order in the zip is lost, and an empty member
  // still gets its entry.
  std::map<std::string, std::string> r;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_memory(a, zip.data(), zip.size()) != ARCHIVE_OK) {
    ADD_FAILURE() << "not a zip: " << archive_error_string(a);
    archive_read_free(a);
    return r;
  }
  struct archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string& datos = r[archive_entry_pathname(e)];
    char buf[8192];
    la_ssize_t n;
    // archive_read_data gives 0 at the end of a member and a negative value on error, so the check
    // after the loop tells a complete member from a damaged one.
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
      datos.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << archive_entry_pathname(e) << ": " << archive_error_string(a);
  }
  archive_read_free(a);
  return r;
}

// A member outside the list is replaced whole, whatever its type: the object under "Claves"
// becomes one "***". Listed values keep their type, so 8080 stays a number.
TEST(Informe, SinSecretos) {
  EXPECT_EQ(
      jsonSinSecretos(
          R"({"URL": "http://a", "Token": "secreto", "PuertoWeb": 8080, "Claves": {"x": "y"}})",
          {"URL", "PuertoWeb"}),
      "{\n  \"URL\": \"http://a\",\n  \"Token\": \"***\",\n  \"PuertoWeb\": 8080,\n  \"Claves\": "
      "\"***\"\n}\n");
  // Text that is no object, or is cut short, gives the fixed note, with no part of the input in
  // it.
  EXPECT_EQ(jsonSinSecretos("[\"secreto\"]", {}), "(no se puede leer)\n");
  EXPECT_EQ(jsonSinSecretos("{\"Token\": \"secre", {}), "(no se puede leer)\n");

  // Names are compared whole, so FS_DB_NAME_X is hidden although FS_DB_NAME is listed. The line
  // with two defines starts with a listed name but does not end in ");", so it is rebuilt from
  // that name with '***'. The lines that do not begin with define and a single quote are dropped,
  // and the "\r" goes.
  const std::string php =
      "<?php\r\n"
      "define('FS_DB_PORT', 3307);\n"
      "define('FS_DB_PASS', 'secreto1');\n"
      "define('FS_DB_NAME', 'fs_local');\n"
      "define('FS_DB_NAME_X', 'secreto2');\n"
      "define('FS_DB_NAME', 'a'); define('FS_DB_PASS', 'secreto3'\n"
      "$clave = 'secreto4';\n"
      "define(\"FS_DB_PASS\", 'secreto5');\n"
      "// secreto6\n";
  EXPECT_EQ(phpSinSecretos(php, {"FS_DB_PORT", "FS_DB_NAME"}),
            "<?php\n"
            "define('FS_DB_PORT', 3307);\n"
            "define('FS_DB_PASS', '***');\n"
            "define('FS_DB_NAME', 'fs_local');\n"
            "define('FS_DB_NAME_X', '***');\n"
            "define('FS_DB_NAME', '***');\n");
}

// The report as the owner downloads it: every file whoever helps asks for, and not one of
// the secrets planted in the settings, the account and the database's files.
TEST_F(ServidorDeEstado, InformeParaSoporte) {
  // One of these goes into config.json, four into local.json and three into config.php. The texts
  // differ, so a failure tells which value got out.
  const std::vector<std::string> secretos = {
      "tokDeLaColaQueNoSale", "claveRootQueNoSale", "claveBdQueNoSale",  "claveVfQueNoSale",
      "tokenCuentaNoSale",    "passDeBdNoSale",     "passInicialNoSale", "EmpresaNoSale"};
  ASSERT_TRUE(crearCarpetas(dir_ / "datos", 0700));
  ASSERT_TRUE(crearCarpetas(dir_ / "local", 0700));
  prueba::escribirArchivo(dir_ / "datos/config.json",
                          R"({"url": "http://127.0.0.1:8080", "token": "tokDeLaColaQueNoSale"})");
  prueba::escribirArchivo(
      dir_ / "local/local.json",
      R"({"Version": "2026.10.1", "PuertoWeb": 8080, "PuertoBD": 3307, "ClaveRoot": "claveRootQueNoSale",
                              "ClaveBD": "claveBdQueNoSale", "ClaveVF": "claveVfQueNoSale", "ClaveVFPub": "pub",
                              "Token": "tokenCuentaNoSale"})");
  prueba::escribirArchivo(
      dir_ / "local/config.php",
      "<?php\ndefine('FS_DB_PORT', 3307);\ndefine('FS_DB_PASS', 'passDeBdNoSale');\n"
      "define('FS_INITIAL_PASS', 'passInicialNoSale');\ndefine('FS_INITIAL_EMPRESA', "
      "'EmpresaNoSale');\n");
  // A database log larger than the report takes of it.
  std::string errores(kColaInforme, 'x');
  // The text is longer than kColaInforme by the first and last lines, so a tail of that size must
  // lose "PRINCIPIO" and some of the filler but keep the shutdown line.
  errores =
      "PRINCIPIO\n" + errores + "\n2026-12-18 13:00:00 0 [Note] mariadbd: Shutdown complete\n";
  prueba::escribirArchivo(dir_ / "local/error.log", errores);

  // The fake has no lock, so it is filled in before Servir starts the thread that will read it.
  LocalFalso local;
  local.versionTPV = "2026.10.1";
  local.red = {"http://192.168.1.20:8080"};
  local.nombreRed = "http://tpv.local:8080";
  local.estado.Piezas = {{"Base de datos", "En marcha", EstadoPieza::Listo, reloj_.AhoraPared()}};
  using Trato = ArchivoInforme::Trato;
  // One file for each treatment, plus one that does not exist: abrir writes no note for a missing
  // file, so falta.log must not appear among the members.
  local.archivos = {
      {"local.json", dir_ / "local/local.json", Trato::ObjetoJson, {"Version", "PuertoWeb"}},
      {"config.php", dir_ / "local/config.php", Trato::DefinesPhp, {"FS_DB_PORT"}},
      {"mariadb-error.log", dir_ / "local/error.log", Trato::Cola, {}},
      {"falta.log", dir_ / "local/no-existe.log", Trato::Cola, {}}};
  Servir(&local);

  ASSERT_TRUE(DiarioGlobal().DirigirA(dir_ / "datos/agente.log", 1 << 20));
  prueba::escribirArchivo(dir_ / "datos/agente.log.1", "la generación anterior\n");
  Registrar("Trabajo 12 (Cocina) en Archivo: impreso");
  // Registrar feeds the log and Anotar the job list; agente.log and estado.json are checked
  // separately below.
  bucle_->Anotar(Registro{reloj_.AhoraPared(), 12, "Cocina", "Archivo", true, ""});

  // Behind the form token, as every action of the page.
  EXPECT_EQ(post("/informe", "csrf=x").result_int(), 403u);
  const auto r = post("/informe", "csrf=" + token());
  // The log is shared by the whole process and its file lies in this test's temporary folder. It
  // goes back to standard error before the next ASSERT, which could leave the test.
  DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
  ASSERT_EQ(r.result_int(), 200u);
  EXPECT_EQ(r["Content-Type"], "application/zip");
  // The name carries local time, so the expected one is worked out from the fake clock in the
  // machine's own zone: 18 December 2026 at 13:05 would give 20261218-1305.
  EXPECT_EQ(
      r["Content-Disposition"],
      "attachment; filename=\"brevanto-informe-" +
          fmt::format("{:%Y%m%d-%H%M}",
                      fmt::localtime(std::chrono::system_clock::to_time_t(reloj_.AhoraPared()))) +
          ".zip\"");
  EXPECT_EQ(r["Transfer-Encoding"], "chunked") << "made as it is sent";

  const auto zip = abrirZip(r.body());
  std::string nombres;
  for (const auto& [nombre, _] : zip) nombres += nombre + " ";
  EXPECT_EQ(nombres,
            "agente.log agente.log.1 config.json config.php estado.json local.json "
            "mariadb-error.log resumen.txt ");
  for (const auto& [nombre, datos] : zip) {
    // The search runs on unpacked data, since compression would hide a secret in the zip's own
    // bytes.
    for (const std::string& s : secretos)
      EXPECT_EQ(datos.find(s), std::string::npos) << s << " en " << nombre;
  }
  EXPECT_NE(zip.at("agente.log").find("Trabajo 12 (Cocina) en Archivo: impreso"),
            std::string::npos);
  EXPECT_EQ(zip.at("agente.log.1"), "la generación anterior\n");
  EXPECT_NE(zip.at("config.json").find("\"url\": \"http://127.0.0.1:8080\""), std::string::npos);
  EXPECT_NE(zip.at("config.json").find("\"token\": \"***\""), std::string::npos);
  EXPECT_NE(zip.at("local.json").find("\"PuertoWeb\": 8080"), std::string::npos);
  EXPECT_NE(zip.at("config.php").find("define('FS_DB_PASS', '***');"), std::string::npos);
  // The log's tail: its end whole, its beginning left behind.
  EXPECT_EQ(zip.at("mariadb-error.log").size(), kColaInforme);
  EXPECT_TRUE(zip.at("mariadb-error.log").ends_with("Shutdown complete\n"));
  const std::string& resumen = zip.at("resumen.txt");
  // The system and the free space depend on the machine, so only their labels are checked; the
  // leading newline ties them to the start of a line.
  for (const char* linea : {"Programa: 2026.09.29 (TPV en este ordenador)\n", "TPV: 2026.10.1\n",
                            "\nSistema: ", "\nEspacio libre en el disco de los datos: ",
                            "Tablets: http://tpv.local:8080 · http://192.168.1.20:8080\n"}) {
    EXPECT_NE(resumen.find(linea), std::string::npos) << linea << " en\n" << resumen;
  }
  const auto estado = analizarJson(zip.at("estado.json"));
  ASSERT_TRUE(estado);
  // Index 1 is "Rota", the second printer that ImpresorasDePrueba lists.
  EXPECT_EQ((*estado)["impresoras"][1]["aviso"], "Sin papel");
  EXPECT_EQ((*estado)["trabajos"][0]["id"], 12);
  EXPECT_EQ((*estado)["piezas"][0]["estado"], "listo");
}

// A client that goes away halfway: the report stops there, and the server goes on.
TEST_F(ServidorDeEstado, InformeCortado) {
  // Bytes that do not compress, so that the zip is as large as the file.
  ASSERT_TRUE(crearCarpetas(dir_ / "local", 0700));
  prueba::escribirArchivo(dir_ / "local/error.log", prueba::incomprimible(4 << 20));
  std::string visto;
  // Called directly and not over HTTP, so that the failure comes at a known point. With cola 0 the
  // whole file is asked for.
  const Hecho r = escribirInforme(
      {{"grande.log", "", dir_ / "local/error.log", ArchivoInforme::Trato::Cola, {}, 0}},
      reloj_.AhoraPared(), [&visto](std::string_view trozo) -> Hecho {
        // Pieces come in blocks of 65536 bytes: two are taken, 131072 in all, and the third is
        // refused, which stays under the 200000 checked below.
        if (visto.size() > 100000) return Error("el cliente se ha ido");
        visto += trozo;
        return {};
      });
  ASSERT_FALSE(r);
  // The receiver's own error must come back, not one of libarchive's: alEscribir keeps the first
  // failure and drops later pieces while reporting them as written.
  EXPECT_EQ(r.error().Mensaje(), "el cliente se ha ido");
  EXPECT_LT(visto.size(), 200000u) << "nothing more is made once the client has gone";
  EXPECT_EQ(get("/").result_int(), 200u);
}

}  // namespace
}  // namespace bv
