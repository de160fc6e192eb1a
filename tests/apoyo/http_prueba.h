// A plain HTTP/1.1 client for tests: sends exactly the headers it is given (a missing Host
// included) and returns the whole answer. Test threads only.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/beast/http.hpp>
#include <string>
#include <utility>
#include <vector>

namespace bv::prueba {

using RespuestaPrueba = boost::beast::http::response<boost::beast::http::string_body>;

RespuestaPrueba pedirHttp(unsigned short puerto, const std::string& metodo, const std::string& objetivo,
                          const std::vector<std::pair<std::string, std::string>>& cabeceras,
                          const std::string& cuerpo = "");

}  // namespace bv::prueba
