// The exchange alone on a fake connection (cauce_falso.h), with the test's thread as the
// handler thread: a whole answer whatever part of it the socket takes at once, what a
// handler does after its answer never reaching the client, heads with fields that cannot go
// out, handlers that fail, and a client that goes away.
#include "http/intercambio_conexion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/write.hpp>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "http/apoyo_respuesta.h"
#include "http/cauce_falso.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using prueba::CauceFalso;
using prueba::leerRespuesta;

constexpr auto kSinDatos = 300ms;
const std::string kPedir = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";

class IntercambioConexion : public testing::Test {
 protected:
  void preparar(const std::string& cabeza) {
    x_.reset();
    c_ = std::make_unique<CauceFalso>(cabeza);
    ASSERT_TRUE(c_->CabezaValida()) << cabeza;
    x_.emplace(*c_, kSinDatos);
    c_->EnElHilo([&] { x_->Reiniciar(); });
  }
  void TearDown() override {
    c_.reset();  // first: what the exchange left pending never runs
    x_.reset();
  }
  // Once the exchange has finished: nothing of it still holds the connection.
  void sinRetenciones() { EXPECT_EQ(c_->RetencionesAlFinal(), 0); }

  std::unique_ptr<CauceFalso> c_;
  std::optional<detalle::IntercambioConexion> x_;
};

// A whole answer is written from the handler thread as far as the socket takes it, the rest
// from the connection's thread; whatever the split, the client gets it once, whole, and the
// connection goes on only after the last byte (the fake ends its sending side then, which
// would cut what was still to go).
TEST_F(IntercambioConexion, UnaRespuestaEnteraLlegaEnteraTomeLoQueTomeElSocket) {
  std::string cuerpo(2 << 20, '\0');
  for (std::size_t i = 0; i < cuerpo.size(); ++i) cuerpo[i] = static_cast<char>('a' + i % 26);
  RespuestaSaliente modelo{http::status::ok, 11};
  modelo.set(http::field::content_type, "text/plain");
  modelo.body() = cuerpo;
  modelo.content_length(cuerpo.size());
  const std::size_t cabeza = detalle::textoCabecera(modelo.base()).size();
  const std::size_t todo = cabeza + cuerpo.size();
  const std::size_t tomas[] = {0, 1, cabeza - 1, cabeza, cabeza + 1, todo - 1, todo};
  for (const bool esHead : {false, true}) {
    for (const std::size_t toma : tomas) {
      SCOPED_TRACE(std::to_string(toma) + (esHead ? " HEAD" : " GET"));
      preparar(esHead ? "HEAD /x HTTP/1.1\r\nHost: x\r\n\r\n" : kPedir);
      c_->TomarSinEsperar(toma);
      x_->Atender([&](Intercambio& x) {
        auto r = respuesta(x.Peticion(), http::status::ok, "text/plain", cuerpo);
        EXPECT_TRUE(x.Responder(std::move(r)));
      });
      const auto leida = leerRespuesta(c_->Recibir(10s), esHead);
      ASSERT_TRUE(leida.entera);
      EXPECT_EQ(leida.r[http::field::content_length], std::to_string(cuerpo.size()));
      if (!esHead) {
        EXPECT_TRUE(leida.r.body() == cuerpo) << leida.r.body().size() << " bytes";
      }
      EXPECT_EQ(leida.sobra.size(), 0u);
      ASSERT_TRUE(c_->EsperarFin(1s));
      const auto notas = c_->Anotado();
      EXPECT_EQ(notas.respondidas, std::vector<bool>{true});
      EXPECT_EQ(notas.trasElFin, std::vector<std::string>{});
      sinRetenciones();
    }
  }
}

// What a handler does after its answer is complete is refused and never reaches the client:
// it gets exactly one answer, and the connection goes on.
TEST_F(IntercambioConexion, LoQueSigueALaRespuestaNoSale) {
  const auto texto = [](Intercambio& x, const char* t) {
    return respuesta(x.Peticion(), http::status::ok, "text/plain", t);
  };
  const auto flujo = [] {
    CabecerasSalientes c;
    c.result(http::status::ok);
    return c;
  };
  struct Caso {
    const char* nombre;
    std::function<std::vector<Hecho>(Intercambio&)> manejador;  // the calls that must fail
    std::string cuerpo;
  };
  const Caso casos[] = {
      {"dos respuestas enteras",
       [&](Intercambio& x) {
         EXPECT_TRUE(x.Responder(texto(x, "uno")));
         return std::vector<Hecho>{x.Responder(texto(x, "dos"))};
       },
       "uno"},
      {"una entera y luego un flujo",
       [&](Intercambio& x) {
         EXPECT_TRUE(x.Responder(texto(x, "uno")));
         return std::vector<Hecho>{x.Empezar(flujo()), x.Escribir("dos"), x.Terminar()};
       },
       "uno"},
      {"un flujo terminado y luego más",
       [&](Intercambio& x) {
         EXPECT_TRUE(x.Empezar(flujo()));
         EXPECT_TRUE(x.Escribir("uno"));
         EXPECT_TRUE(x.Terminar());
         return std::vector<Hecho>{x.Escribir("dos"), x.Terminar(), x.Responder(texto(x, "tres"))};
       },
       "uno"},
      {"un flujo con su longitud, cumplida, y un trozo de más",
       [&](Intercambio& x) {
         auto c = flujo();
         c.set(http::field::content_length, "3");
         EXPECT_TRUE(x.Empezar(std::move(c)));
         EXPECT_TRUE(x.Escribir("uno"));
         auto tarde = x.Escribir("dos");
         EXPECT_TRUE(x.Terminar());
         return std::vector<Hecho>{tarde};
       },
       "uno"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    preparar(kPedir);
    std::vector<Hecho> tardios;
    x_->Atender([&](Intercambio& x) { tardios = caso.manejador(x); });
    for (const auto& t : tardios) EXPECT_FALSE(t) << "a call after the answer was taken";
    const auto leida = leerRespuesta(c_->Recibir(5s));
    ASSERT_TRUE(leida.entera);
    EXPECT_EQ(leida.r.body(), caso.cuerpo);
    EXPECT_EQ(leida.sobra, "") << "bytes after the answer";
    ASSERT_TRUE(c_->EsperarFin(1s));
    const auto notas = c_->Anotado();
    EXPECT_EQ(notas.respondidas, std::vector<bool>{true});
    EXPECT_EQ(notas.trasElFin, std::vector<std::string>{});
  }
}

// A streamed answer whose Content-Length cannot be read is refused before anything goes out:
// the client sees the connection end without a byte, never a head that lies.
TEST_F(IntercambioConexion, UnaCabezaConLongitudIlegibleNoSale) {
  for (const char* largo : {"12x", "-1", "+5", "5 5", "0x10", "18446744073709551616"}) {
    SCOPED_TRACE(largo);
    preparar(kPedir);
    x_->Atender([&](Intercambio& x) {
      CabecerasSalientes c;
      c.result(http::status::ok);
      c.set(http::field::content_length, largo);
      EXPECT_FALSE(x.Empezar(std::move(c)));
      EXPECT_FALSE(x.Escribir("abc"));
    });
    EXPECT_EQ(c_->Recibir(5s), "");
    ASSERT_TRUE(c_->EsperarFin(1s));
    EXPECT_EQ(c_->Anotado().respondidas, std::vector<bool>{false});
  }
}

// A handler that does not answer, or throws, gets a 500 that closes; one that leaves its
// answer half-way ends the connection, so the client sees it cut.
TEST_F(IntercambioConexion, ManejadorQueNoRespondeOFalla) {
  const Manejador nada = [](Intercambio&) {};
  const Manejador lanza = [](Intercambio&) { throw std::runtime_error("roto"); };
  for (const Manejador* m : {&nada, &lanza}) {
    preparar(kPedir);
    x_->Atender(*m);
    const auto leida = leerRespuesta(c_->Recibir(5s));
    ASSERT_TRUE(leida.entera);
    EXPECT_EQ(leida.r.result_int(), 500u);
    EXPECT_FALSE(leida.r.keep_alive());
    ASSERT_TRUE(c_->EsperarFin(1s));
    EXPECT_EQ(c_->Anotado().respondidas, std::vector<bool>{true});
  }
  preparar(kPedir);
  x_->Atender([](Intercambio& x) {
    CabecerasSalientes c;
    c.result(http::status::ok);
    c.set(http::field::content_length, "10");
    (void)x.Empezar(std::move(c));
    (void)x.Escribir("abc");
  });
  const std::string todo = c_->Recibir(5s);
  EXPECT_TRUE(todo.ends_with("\r\n\r\nabc")) << todo;
  ASSERT_TRUE(c_->EsperarFin(1s));
  EXPECT_EQ(c_->Anotado().respondidas, std::vector<bool>{false});
}

// A client that resets the connection while a long answer streams: the handler's next
// writes fail instead of waiting, and the connection ends.
TEST_F(IntercambioConexion, UnClienteQueSeVaAMitadDeUnFlujo) {
  preparar(kPedir);
  std::atomic<bool> fallo{false};
  std::thread manejador([&] {
    x_->Atender([&](Intercambio& x) {
      CabecerasSalientes c;
      c.result(http::status::ok);
      if (!x.Empezar(std::move(c))) return;
      const std::string trozo(64 * 1024, 'z');
      for (int i = 0; i < 4096; ++i) {  // 256 MiB, far more than the sockets hold
        if (!x.Escribir(trozo)) {
          fallo = true;
          return;
        }
      }
    });
  });
  EXPECT_EQ(c_->Recibir(5s, 1000).size(), 1000u);
  c_->Extremo().set_option(asio::socket_base::linger(true, 0));
  c_->Extremo().close();
  manejador.join();
  EXPECT_TRUE(fallo);
  ASSERT_TRUE(c_->EsperarFin(1s));
  EXPECT_EQ(c_->Anotado().respondidas, std::vector<bool>{false});
  sinRetenciones();
}

// SeFue fires when the client closes before the answer, and not when it merely sends more
// (a pipelined request).
TEST_F(IntercambioConexion, SeFueSoloCuandoElClienteCierra) {
  for (const bool cierra : {true, false}) {
    SCOPED_TRACE(cierra ? "cierra" : "envía");
    preparar(kPedir);
    std::atomic<bool> vigilando{false};
    bool fue = false;
    std::thread manejador([&] {
      x_->Atender([&](Intercambio& x) {
        auto t = x.SeFue();
        vigilando = true;
        for (int i = 0; i < 50 && !t.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        fue = t.stop_requested();
        (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/plain", "ok"));
      });
    });
    while (!vigilando) std::this_thread::sleep_for(1ms);
    if (cierra) {
      c_->Extremo().shutdown(asio::ip::tcp::socket::shutdown_send);
    } else {
      asio::write(c_->Extremo(), asio::buffer(kPedir));
    }
    manejador.join();
    EXPECT_EQ(fue, cierra);
  }
}

}  // namespace
}  // namespace bv
