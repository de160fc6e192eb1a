// The entry point's start-up sequence: mode, status port and its claim, second instance,
// hand-off to the installed copy, log, printer back-end, configuration, signals, start-up
// line, the user's page and the main loop. Runs on the main thread and normally never
// returns; the objects it creates live for the rest of the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct Compilacion {
  std::string_view modo;     // "local" for the local build
  std::string_view version;  // "2026.09.29"
};

// args: the command-line arguments after the program's name. Returns the exit status.
int arrancar(const Compilacion& compilacion, const std::vector<std::string>& args);

}  // namespace bv
