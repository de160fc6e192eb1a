/*
 * Folds code points by binary search in a constant table and compares UTF-8 texts one folded code
 * point at a time.
 */
#include "base/plegado.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace bv {
namespace {

struct Par {
  char32_t desde;
  char32_t hacia;
};

constexpr Par kTabla[] = {
#include "base/plegado_tabla.inc"
};

}  // namespace

char32_t plegar(char32_t c) {
  // The search needs the table sorted by `desde`; a code point not listed folds to itself.
  const auto it = std::lower_bound(std::begin(kTabla), std::end(kTabla), c,
                                   [](const Par& p, char32_t v) { return p.desde < v; });
  return it != std::end(kTabla) && it->desde == c ? it->hacia : c;
}

bool igualesSinMayusculas(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (plegar(leerUtf8(a, i)) != plegar(leerUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace bv
