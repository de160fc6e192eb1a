// Opening pages for the user: in the default browser, or in a browser window in application
// mode. Both return promptly and report nothing (a missing browser is not the program's
// failure). Any thread.
#pragma once

#include <string>

namespace bv {

void abrirNavegador(const std::string& direccion);
void abrirVentana(const std::string& direccion);

}  // namespace bv
