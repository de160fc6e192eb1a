#include <fmt/chrono.h>
#include <fmt/format.h>

#include "status_web/web.h"

namespace bv {

std::string pruebaLocal(const std::string& impresora, Pared cuando) {
  std::string fecha;
  try {
    fecha = fmt::format("{:%d-%m-%Y %H:%M}",
                        fmt::localtime(std::chrono::system_clock::to_time_t(cuando)));
  } catch (const fmt::format_error&) {
    fecha = "00-00-0000 00:00";
  }
  std::string t;
  t += "\x1b@";  // reset
  t += "\x1b"
       "a\x01";  // centre
  t += "\x1b"
       "E\x01";  // bold on
  t += "PRUEBA";
  t.append(
      "\x1b"
      "E\x00\n",
      4);  // bold off, line feed (the NUL is part of the command)
  t += impresora + "\n";
  t += fecha + "\n";
  t += "Brevanto\n";
  t += "\x1b"
       "d\x04";                  // print and feed four lines
  t.append("\x1dV\x42\x00", 4);  // feed to the cutter and cut partially
  return t;
}

}  // namespace bv
