// A single-host reverse proxy to a loopback backend (one PHP worker): the request goes out
// with its method, target, body and Host unchanged, the client's address appended to
// X-Forwarded-For and the hop-by-hop headers removed; the answer comes back streamed with
// its status and headers, hop-by-hop headers removed again. Bodies pass through a fixed
// buffer both ways, so an upload or a download of any size costs the same memory.
//
// One connection to the backend per request, opened and closed by `reenviar` on the
// calling handler thread, which it blocks until the exchange ends. No state of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "http/servidor_http.h"

namespace bv {

enum class ResultadoProxy {
  Completo,        // the backend's answer went out whole
  SinBackend,      // the backend could not be reached or failed before answering: the
                   // caller's error answer was sent
  Cortado,         // the exchange broke after the answer began, or the client went away;
                   // the connection is dropped by the server
};

// Forwards the exchange to 127.0.0.1:puerto. When the backend cannot give an answer, sends
// 502 with `textoError` (plain text, a line end after it) if nothing was sent yet.
// A backend whose answer ends where its connection does (no length, not chunked) cannot
// tell a finished page from one cut short by its death: `murio`, when given, is asked at
// that end, and a dead backend's answer counts as broken (the 502, or a dropped connection
// once the answer began) instead of reaching the browser as a whole page.
ResultadoProxy reenviar(Intercambio& x, unsigned short puerto, std::string_view textoError,
                        const std::function<bool()>& murio = {});

// The address part of "ip:port" or "[ipv6]:port", as X-Forwarded-For carries it.
std::string direccionSinPuerto(std::string_view cliente);

}  // namespace bv
