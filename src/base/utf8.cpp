/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Both whole-string converters
 * loop over their input and rely on a pair of helpers, one reading a code point from bytes and one
 * appending it as bytes. The reader moves the caller's position on by at least one byte at each
 * call, which is what makes the decoding loop end.
 */
#include "base/utf8.h"

namespace bv {

// pos must be below s.size(): the first byte is read without a check.
char32_t leerUtf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t largo;
  char32_t c;
  char32_t minimo;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; minimo is the
  // smallest value that needs this length.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    largo = 2, c = b0 & 0x1F, minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    largo = 3, c = b0 & 0x0F, minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    largo = 4, c = b0 & 0x07, minimo = 0x10000;
  } else {
    ++pos;
    return kReemplazo;
  }
  if (pos + largo > s.size()) {
    ++pos;
    return kReemplazo;
  }
  for (size_t i = 1; i < largo; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded on its own
      // next: C3 7A gives U+FFFD and then "z".
      ++pos;
      return kReemplazo;
    }
    // Each continuation byte adds six bits: C3 B1 starts as 0x03 and becomes 0xC0 | 0x31 = 0xF1,
    // "ñ".
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (c < minimo || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++pos;
    return kReemplazo;
  }
  pos += largo;
  return c;
}

void anadirUtf8(std::string& d, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReemplazo;
  if (c < 0x80) {
    d.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    d.push_back(static_cast<char>(0xC0 | (c >> 6)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    d.push_back(static_cast<char>(0xE0 | (c >> 12)));
    d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    d.push_back(static_cast<char>(0xF0 | (c >> 18)));
    d.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u16string utf16De(std::string_view utf8) {
  std::u16string r;
  r.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t c = leerUtf8(utf8, pos);
    if (c >= 0x10000) {
      // U+1F37A leaves v = 0xF37A, whose upper bits 0x3C and lower ten bits 0x37A give the pair
      // D83C DF7A.
      const char32_t v = c - 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(c));
    }
  }
  return r;
}

std::string utf8De(std::u16string_view utf16) {
  std::string r;
  r.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      anadirUtf8(r, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
      // The low half went into the pair just written; without this step it would come out again as
      // a replacement.
      ++i;
    } else {
      anadirUtf8(r, u);  // a lone surrogate turns into U+FFFD there
    }
  }
  return r;
}

}  // namespace bv
