// config.php, the application's settings: 19 PHP constants written in a fixed order by the
// installation and the data transfer. Its existence marks the application as installed.
// Pure helpers here; the file operations are members of `Local` (local.h). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace bv {

using ValorConfig = std::variant<std::int64_t, bool, std::string>;
using ConfigPHP = std::map<std::string, ValorConfig>;

// The constants in the order of the file.
inline constexpr std::array<const char*, 19> kConstantesConfig = {
    "FS_COOKIES_EXPIRE", "FS_ROUTE",         "FS_DB_TYPE",
    "FS_DB_HOST",        "FS_DB_PORT",       "FS_DB_NAME",
    "FS_DB_USER",        "FS_DB_PASS",       "FS_DB_FOREIGN_KEYS",
    "FS_DB_TYPE_CHECK",  "FS_MYSQL_CHARSET", "FS_MYSQL_COLLATE",
    "FS_LANG",           "FS_TIMEZONE",      "FS_DEBUG",
    "FS_INITIAL_USER",   "FS_INITIAL_PASS",  "FS_INITIAL_EMPRESA",
    "FS_INITIAL_CODPAIS"};

// The PHP literal of a value: true/false, decimal digits, or a single-quoted text with
// backslashes doubled and then single quotes escaped.
std::string valorPHP(const ValorConfig& v);

// The whole file: "<?php" and one define per constant of the list, in its order.
std::string textoConfig(const ConfigPHP& valores);

}  // namespace bv
