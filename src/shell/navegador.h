// Opening pages for the user: in the default browser, or in a full-screen browser window in
// application mode (Edge or Chrome, with a profile of its own in the data folder), falling
// back to the default browser. Both return promptly and report nothing: a missing browser is
// not the program's failure. Any thread; no state.
#pragma once

#include <string>
#include <vector>

namespace bv {

void abrirNavegador(const std::string& direccion);
void abrirVentana(const std::string& direccion);

// The browser for the application window, or empty text when there is none.
std::string navegadorApp();

// The six arguments of the application window, after the browser's path.
std::vector<std::string> argumentosVentana(const std::string& direccion, const std::string& perfil);

}  // namespace bv
