// The pure pieces of the local POS's start (`Iniciar` of `Local`), apart so they can be
// tested without a package: the number of PHP workers and the statements that make sure
// the application's database and user exist.
#pragma once

#include <string>

namespace bv {

// One worker per logical processor, at least 2 and at most 6 (0, unknown, gives 2).
int trabajadoresPara(unsigned procesadores);

// The database "fs_local" and the user 'fs'@'127.0.0.1' with claveBD, created when missing
// (an existing user keeps its password), with all rights on that database. Holds the
// password: it goes to the client's standard input only, never to a log.
std::string sentenciasDeLaBase(const std::string& claveBD);

}  // namespace bv
