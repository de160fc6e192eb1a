// `Php`, the package's PHP as the application runs it: the PHP program and its php.ini in the
// package folder in use, and the runs of the application's scripts with the application's
// environment. Made by the start once the package is ready, so it always names a package;
// the application it runs for outlives it. Immutable: any thread, scripts side by side, each
// run its own process waited for by the caller's thread.
#pragma once

#include <string>

#include "base/resultado.h"

namespace bv {

class Aplicacion;

class Php {
 public:
  // prog: the package folder (its "php" folder holds the program and php.ini).
  Php(std::string prog, const Aplicacion& app) : prog_(std::move(prog)), app_(app) {}

  const std::string& prog() const { return prog_; }  // the package folder
  std::string programa() const;                      // the PHP program of the package
  std::string ini() const;                           // php.ini beside it
  // The package's php-cgi, which serves the pages over FastCGI; empty when the package has
  // none (the workers are then PHP's built-in servers, `programa`).
  std::string cgi() const;

  struct SalidaScript {
    std::string texto;  // standard output and error together, as written
    Hecho resultado;    // start error or non-zero exit status
  };
  // Runs "script [argument]" (split at the first space) in the application folder, to its
  // end, with entrada on its standard input and a fresh `Entorno` of the application.
  SalidaScript Script(const std::string& script, const std::string& entrada) const;

 private:
  const std::string prog_;
  const Aplicacion& app_;
};

}  // namespace bv
