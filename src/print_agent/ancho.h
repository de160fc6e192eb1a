// The paper-width rule: a printer's paper sizes, or failing that its name, give a paper
// width of 58 or 80 mm, or 0 when it cannot be told. Pure functions.
#pragma once

#include <span>
#include <string_view>

namespace bv {

// One paper width in tenths of a millimetre: 500..650 -> 58, 700..850 -> 80, else 0.
int AnchoPorDecimasMm(int decimas);

// The class of a set of paper widths: 58 or 80 when the widths meet exactly that one
// class, otherwise 0 (none met, or both).
int anchoDePapeles(std::span<const int> decimas);

// 58 or 80 when the name holds that number standing on its own (no digit right before or
// after it, "mm" allowed after it, any letter case); the leftmost one decides; else 0.
int AnchoPorNombre(std::string_view nombre);

// The whole rule: the paper sizes when they tell one class, else the name.
int anchoDeImpresora(std::string_view nombre, std::span<const int> decimas);

}  // namespace bv
