// The package version rule: 1 to 40 characters from the ASCII letters and digits, ".", "_"
// and "-", never "..". A version names a folder, so the rule keeps it a plain folder name.
// Pure; any thread (the pattern is compiled once).
#pragma once

#include <string_view>

namespace bv {

bool versionValida(std::string_view version);

}  // namespace bv
