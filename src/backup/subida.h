// The upload of a backup archive to the linked cloud account: one POST of the file, streamed
// with no declared length, to "/local.php?accion=subir" with the account token in
// "X-Brevanto-Token", and the cloud's verdict read from its JSON reply. Each call makes its
// own HTTP client; any thread; the caller blocks until the exchange ends.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

// 15 minutes for the whole exchange: a large archive on a slow shop line.
inline constexpr std::chrono::milliseconds kLimiteSubida = std::chrono::minutes(15);

// Success only when the cloud answers {"ok": true}. Otherwise its "error" word for word, or
// "HTTP <status>" when it gave none; `sinConexionNube()` when there was no answer at all.
Hecho subirArchivoCopia(const std::string& archivo, const std::string& token,
                        std::chrono::milliseconds limite = kLimiteSubida);

// The cloud's verdict from the reply's status and first bytes, as above.
Hecho veredictoSubida(long estado, std::string_view cuerpo);

}  // namespace bv
