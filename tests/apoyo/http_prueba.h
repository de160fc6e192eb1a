// A plain HTTP/1.1 client for tests: sends exactly the headers it is given (a missing Host
// included) and returns the whole answer; and the program's live state through it. Test
// threads only.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace bv::prueba {

using RespuestaPrueba = boost::beast::http::response<boost::beast::http::string_body>;

RespuestaPrueba pedirHttp(unsigned short puerto, const std::string& metodo,
                          const std::string& objetivo,
                          const std::vector<std::pair<std::string, std::string>>& cabeceras,
                          const std::string& cuerpo = "");

// The program's "/estado.json" on its status port as a JSON object; an empty object while
// nothing answers there (a program between its end and the next one's start).
nlohmann::json estadoDelPrograma(unsigned short puerto);

}  // namespace bv::prueba
