// Whether two paths name the same file as the user's system sees names: absolute forms
// compared without regard to case. Pure apart from reading the current folder.
#pragma once

#include <string_view>

namespace bv {

bool mismaRuta(std::string_view a, std::string_view b);

}  // namespace bv
