// Where the program's files live: the per-user data folder, the installed executable, and
// the user's known folders (Startup, Desktop). Read-only lookups, any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

// "Brevanto" inside LOCALAPPDATA, else inside AppData, else inside the platform's
// local application-data folder, else "Brevanto" relative to the current folder.
// Never fails; the folder is not created here.
std::string carpetaDatos();

// The same rule on given inputs (propia: the platform's folder, possibly empty).
std::string carpetaDatosDe(std::string_view localAppData, std::string_view appData,
                           std::string_view propia);

// "Brevanto TPV" or "brevanto-impresion", as a program file name of this platform.
std::string nombreInstalado(bool local);
std::string rutaInstalada(bool local);

enum class Conocida { Inicio, Escritorio };

// The current user's Startup or Desktop folder.
Resultado<std::string> carpetaConocida(Conocida cual);

namespace detalle {
// The platform's local application-data folder, or empty text.
std::string aplicacionesLocales();
}  // namespace detalle

}  // namespace bv
