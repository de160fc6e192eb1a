// The backup archive: a gzip-compressed tar of the database dump, the settings export and
// the application's "MyFiles" and "Privado" folders, with the content hash that decides
// whether it must be uploaded. Every file is read once, feeding the archive and the hash
// together; the archive is written to disk as it grows. Any thread; no shared state (the
// UTF-8 conversion it needs is set for the calling thread only).
#pragma once

#include <functional>
#include <string>

#include "base/resultado.h"

namespace bv {

struct CopiaEmpaquetada {
  // SHA-256 over each entry's UTF-8 name, a zero byte and its content, in archive order;
  // 64 lower-case hexadecimal digits. Times, sizes, modes and compression do not count.
  std::string hash;
  // Files of the two folders that could not be opened and were left out (each named in the
  // log).
  int omitidos = 0;
};

// Writes archivo (created or emptied, 0600): "bd.sql" and "ajustes.json" from carpetaCopia,
// then every file of app/"MyFiles" and then of app/"Privado" in walk order, named by their
// path under app with "/". Entries are regular files, mode 0600, owner and group 0 without
// names, modification time rounded to the second; ustar headers, with a PAX header only for
// a name or size that ustar cannot hold. A file of the folders that cannot be opened is
// left out with a log line; any failure after an entry's header was written (a read error,
// a file that changes size while read) fails the whole archive. ceder, when given, is called
// between two blocks of 16 KiB (to let the tills go first, see base/afluencia.h).
Resultado<CopiaEmpaquetada> empaquetarCopia(const std::string& archivo,
                                            const std::string& carpetaCopia, const std::string& app,
                                            const std::function<void()>& ceder = {});

}  // namespace bv
