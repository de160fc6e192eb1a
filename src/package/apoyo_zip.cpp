/*
 * Builds a zip through libarchive in one pass: the writer is configured, opened on the path, fed
 * one header and body per entry, then closed and freed. A path that cannot be opened raises an
 * exception.
 */
#include "package/apoyo_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace bv::prueba {

void escribirZip(const std::string& ruta, const std::vector<EntradaZip>& entradas, bool guardado) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (guardado) archive_write_set_options(a, "zip:compression=store");
  if (archive_write_open_filename(a, ruta.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("zip: " + ruta);
  }
  for (const EntradaZip& e : entradas) {
    struct archive_entry* x = archive_entry_new();
    archive_entry_set_pathname(x, e.nombre.c_str());
    archive_entry_set_filetype(x, e.carpeta ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(x, e.modo);
    // The declared size has to agree with the body: a folder declares 0 and gets no data below.
    archive_entry_set_size(x, e.carpeta ? 0 : static_cast<la_int64_t>(e.datos.size()));
    // A fixed time keeps the archive independent of when the test runs.
    archive_entry_set_mtime(x, 1759140000, 0);
    archive_write_header(a, x);
    if (!e.carpeta) archive_write_data(a, e.datos.data(), e.datos.size());
    archive_entry_free(x);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace bv::prueba
