// What one hop of a forward may carry and the next must not see: the hop-by-hop headers, and
// those a Connection header names, whatever their name. Every forward of the front door (to
// an HTTP backend, to a FastCGI responder) drops the same, so they read it from here.
// Pure; any thread.
#pragma once

#include <utility>  // before Beast: Boost 1.74 misses it under C++20

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/fields.hpp>
#include <string>
#include <vector>

namespace bv {

bool esDeUnSalto(boost::beast::http::field f);
// The names the Connection headers list, as written (trimmed), in order.
std::vector<std::string> nombradosPorConnection(const boost::beast::http::fields& campos);

}  // namespace bv
