// Paths are UTF-8 text everywhere in the program; these turn them into filesystem paths
// and back without loss (on Windows through UTF-16). Pure functions, any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bv {

std::filesystem::path ruta(std::string_view utf8);
std::string textoRuta(const std::filesystem::path& p);

// base joined with name, as UTF-8 text.
std::string unirRuta(std::string_view base, std::string_view nombre);

}  // namespace bv
