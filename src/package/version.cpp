/*
 * Checks characters and length with a regular expression, then looks for ".." separately, since
 * the pattern alone would accept it.
 */
#include "package/version.h"

#include <regex>
#include <string>

namespace bv {

bool versionValida(std::string_view version) {
  static const std::regex patron("^[0-9A-Za-z._-]{1,40}$");
  return std::regex_match(version.begin(), version.end(), patron) &&
         version.find("..") == std::string_view::npos;
}

}  // namespace bv
