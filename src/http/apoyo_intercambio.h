// Test support: one request as a front-door handler sees it, from a client address of the
// test's choosing, with the answer kept for inspection. Whole answers only. Test threads.
#pragma once

#include <algorithm>
#include <stop_token>
#include <string>

#include "http/servidor.h"

namespace bv::prueba {

// A test builds one with the request, hands it to the code under test as an Intercambio, and then
// reads what was answered through Respuesta.
class IntercambioFalso final : public Intercambio {
 public:
  IntercambioFalso(std::string cliente, http::verb metodo, std::string objetivo,
                   std::string cuerpo = "")
      : cliente_(std::move(cliente)), cuerpo_(std::move(cuerpo)) {
    p_.method(metodo);
    p_.target(objetivo);
    p_.set(http::field::host, "localhost:8080");
    // A POST gets the form type and the length of its body; with other methods a body can still be
    // read, but no header announces it.
    if (metodo == http::verb::post) {
      p_.set(http::field::content_type, "application/x-www-form-urlencoded");
      p_.set(http::field::content_length, std::to_string(cuerpo_.size()));
    }
  }
  // Lets the test add or change headers before the handler sees them.
  CabecerasEntrantes& Cabeceras() { return p_; }
  const CabecerasEntrantes& Peticion() const override { return p_; }
  std::string Cliente() const override { return cliente_; }
  bool TieneCuerpo() const override { return leido_ < cuerpo_.size(); }
  // Gives the next piece of the body: with 10 bytes and a max of 4, calls return 4, 4, 2 and then
  // 0.
  Resultado<std::size_t> Leer(char* destino, std::size_t max) override {
    const size_t n = std::min(max, cuerpo_.size() - leido_);
    std::copy_n(cuerpo_.data() + leido_, n, destino);
    leido_ += n;
    return n;
  }
  // A second answer replaces the first.
  Hecho Responder(RespuestaSaliente r) override {
    r_ = std::move(r);
    return {};
  }
  Hecho Empezar(CabecerasSalientes) override { return Error("no"); }
  Hecho Escribir(std::string_view) override { return Error("no"); }
  Hecho Terminar() override { return Error("no"); }
  bool Empezada() const override { return false; }
  // The client never leaves.
  std::stop_token SeFue() override { return parada_.get_token(); }

  const RespuestaSaliente& Respuesta() const { return r_; }

 private:
  CabecerasEntrantes p_;
  std::string cliente_;
  std::string cuerpo_;
  // Stays at or below the size of cuerpo_, so the subtraction in Leer cannot wrap.
  size_t leido_ = 0;
  RespuestaSaliente r_;
  std::stop_source parada_;
};

}  // namespace bv::prueba
