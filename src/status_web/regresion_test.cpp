// Attacks on the status server as a hostile page or a client of the shop's network would
// make them, one row each, against the real server. Rows 2, 3 and 12 need the whole
// program and live with the integration tests.
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <functional>
#include <thread>

#include "base/base64.h"
#include "status_web/apoyo_web.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Respuesta = http::response<http::string_body>;

// Speaks to the server through raw sockets, so a row decides the exact header bytes and when, or
// whether, the body follows. Sends and reads drop their errors; a row judges by the answer it got.
class Regresion : public prueba::ServidorDeEstado {
 protected:
  void SetUp() override {
    ServidorDeEstado::SetUp();
    bucle_->Conectar(Config{"http://127.0.0.1:9181/tpv/index.php", "tok"});
  }
  tcp::socket conectar() {
    tcp::socket s(ctx_);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
    // A server that waits for what never comes fails the row instead of hanging it.
    timeval limite{10, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
    return s;
  }
  // A write error is dropped because the server may answer and close before taking the whole body,
  // as in row 5.
  static void enviar(tcp::socket& s, const std::string& bytes) {
    boost::system::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
  }
  // Reads one answer. `b` keeps bytes received beyond it, so later reads on that connection must
  // use the same buffer. With `head` the parser expects no body; otherwise it would wait for the
  // length a HEAD answer announces.
  static Respuesta leer(tcp::socket& s, boost::beast::flat_buffer& b, bool head = false) {
    http::response_parser<http::string_body> lector;
    lector.body_limit(1 << 24);
    lector.skip(head);
    boost::system::error_code ec;
    http::read(s, b, lector, ec);
    return lector.release();
  }
  // Everything the server still sends until it closes (or 5 s pass).
  static std::string resto(tcp::socket& s, boost::beast::flat_buffer& b) {
    // leer may have read past its answer; those bytes come first.
    std::string r(static_cast<const char*>(b.data().data()), b.size());
    b.consume(b.size());
    const auto fin = std::chrono::steady_clock::now() + 5s;
    char buf[4096];
    while (std::chrono::steady_clock::now() < fin) {
      boost::system::error_code ec;
      if (s.available(ec) == 0) {
        // Waits in steps of 100 ms so that the deadline is still checked on a silent connection. A
        // close also wakes poll, and the read then ends the loop with an error.
        pollfd p{s.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
      }
      const size_t n = s.read_some(asio::buffer(buf), ec);
      if (ec) break;
      r.append(buf, n);
    }
    return r;
  }
  // `extra` is whole header lines, each with its own CRLF, placed after the good Host; the last
  // CRLF ends the headers, and the caller appends any body.
  std::string cabeceras(const std::string& metodo, const std::string& ruta,
                        const std::string& extra = "") {
    return metodo + " " + ruta + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + extra + "\r\n";
  }
  static void conCors(const Respuesta& r) {
    EXPECT_EQ(r["Access-Control-Allow-Origin"], "http://127.0.0.1:9181");
    EXPECT_EQ(r["Access-Control-Allow-Private-Network"], "true");
  }

  asio::io_context ctx_;
};

std::chrono::steady_clock::duration cuanto(const std::function<void()>& f) {
  const auto inicio = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - inicio;
}

// The rows share one server and run in order, so what one leaves behind is there for the next.
TEST_F(Regresion, Tabla) {
  const std::string origen = "Origin: http://127.0.0.1:9181\r\n";
  struct Fila {
    int n;
    const char* que;
    std::function<void()> caso;
  };
  const Fila filas[] = {
      {1, "multipart whose parts have no headers, before the token check",
       [&] {
         // Each part is 9 bytes, so the loop stops at 6667 parts and 60003 bytes; the closing line
         // makes 60010.
         std::string cuerpo;
         while (cuerpo.size() < 60000) cuerpo += "--B\r\n\r\n\r\n";
         cuerpo += "--B--\r\n";
         auto s = conectar();
         boost::beast::flat_buffer b;
         Respuesta r;
         // Quadratic parsing took about 9 s of CPU for this body.
         EXPECT_LT(
             cuanto([&] {
               enviar(s, cabeceras(
                             "POST", "/codigo",
                             "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                                 std::to_string(cuerpo.size()) + "\r\n") +
                             cuerpo);
               r = leer(s, b);
             }),
             3s);
         // This text comes from the csrf check, which follows the form parsing, so the body was
         // parsed and not refused earlier.
         EXPECT_EQ(r.result_int(), 403u);
         EXPECT_EQ(r.body(), "La página ha caducado: recárgala\n");
       }},
      {4, "uploads of 8 MB with a wrong Host",
       [&] {
         // The answer comes before a byte of the body is sent: it was never waited for.
         std::vector<tcp::socket> subidas;
         for (int i = 0; i < 40; ++i) {
           subidas.push_back(conectar());
           enviar(subidas.back(),
                  "POST /codigo HTTP/1.1\r\nHost: otro.ejemplo:" + std::to_string(srv_->Puerto()) +
                      "\r\nContent-Length: 8388608\r\n\r\n");
         }
         for (auto& s : subidas) {
           boost::beast::flat_buffer b;
           const Respuesta r = leer(s, b);
           EXPECT_EQ(r.result_int(), 403u);
           EXPECT_EQ(r.body(), "Prohibido\n");
           EXPECT_FALSE(r.keep_alive());
         }
       }},
      {5, "/directo body over 8 MiB from the admitted origin",
       [&] {
         auto s = conectar();
         enviar(s, cabeceras("POST", "/directo", origen + "Content-Length: 9437184\r\n"));
         // The announced length is 9 MiB but only 2 MiB are sent, so the answer cannot depend on
         // the whole body arriving. Sending has its own thread because, with the socket buffers
         // full, the write could block before the answer is read.
         std::thread escritor([&] { enviar(s, std::string(2 << 20, '{')); });
         boost::beast::flat_buffer b;
         const Respuesta r = leer(s, b);
         escritor.join();
         EXPECT_EQ(r.result_int(), 400u);
         EXPECT_EQ(r.body(), "{\"error\":\"petición no válida\"}\n");
         // Without these headers a browser would keep the error from the page that asked.
         conCors(r);
       }},
      {6, "HEAD / on a kept-alive connection",
       [&] {
         auto s = conectar();
         boost::beast::flat_buffer b;
         enviar(s, cabeceras("HEAD", "/"));
         const Respuesta h = leer(s, b, true);
         EXPECT_EQ(h.result_int(), 200u);
         EXPECT_NE(h["Content-Length"], "0");
         // Same connection and buffer: a stray body after the HEAD answer would be read as the
         // start of this one.
         enviar(s, cabeceras("GET", "/directo", origen));
         const Respuesta g = leer(s, b);
         EXPECT_EQ(g.result_int(), 200u);
         EXPECT_EQ(g.body(),
                   "{\"ok\":true,\"predeterminada\":\"Archivo\",\"version\":\"2026.09.29\"}\n");
         EXPECT_EQ(b.size(), 0u);  // no page body left over
       }},
      {7, "JSON object with many keys to /directo",
       [&] {
         std::string cuerpo = "{";
         // The keys k0 to k79999 are all distinct, so a repeated-key check finds no early match;
         // with escpos last the body is 868911 bytes, under the 1 MiB asserted below.
         for (int i = 0; i < 80000; ++i) cuerpo += "\"k" + std::to_string(i) + "\":1,";
         cuerpo += "\"escpos\":\"" + codificarBase64("hola", Base64::Estandar) + "\"}";
         ASSERT_LT(cuerpo.size(), 1048576u);
         auto s = conectar();
         boost::beast::flat_buffer b;
         Respuesta r;
         EXPECT_LT(cuanto([&] {  // 61 s with the quadratic key check
                     enviar(s, cabeceras("POST", "/directo",
                                         origen + "Content-Length: " +
                                             std::to_string(cuerpo.size()) + "\r\n") +
                                   cuerpo);
                     r = leer(s, b);
                   }),
                   5s);
         EXPECT_EQ(r.result_int(), 200u);
         EXPECT_EQ(prueba::leerArchivo(dir_ / "tickets.bin"), "hola");
       }},
      {8, "unknown transfer codings",
       [&] {
         // None of these tells where the body ends, so the server has to answer 400 and close; an
         // empty resto shows that the GET inside drew no answer.
         for (const char* te : {"gzip", "chunked, identity", "identity"}) {
           auto s = conectar();
           boost::beast::flat_buffer b;
           // The body is itself a request: it must never be answered as one.
           enviar(s, cabeceras("POST", "/directo",
                               origen + "Transfer-Encoding: " + std::string(te) + "\r\n") +
                         cabeceras("GET", "/"));
           const Respuesta r = leer(s, b);
           EXPECT_EQ(r.result_int(), 400u) << te;
           EXPECT_FALSE(r.keep_alive());
           EXPECT_EQ(resto(s, b), "") << te;
         }
       }},
      {9, "two Host or two Origin headers, the good one first",
       [&] {
         // cabeceras has already written the good Host, so the first case adds a second one; the
         // second case repeats Origin.
         for (const std::string& extra :
              {"Host: otro.ejemplo:1\r\n" + origen, origen + "Origin: http://malo.ejemplo\r\n"}) {
           auto s = conectar();
           boost::beast::flat_buffer b;
           enviar(s, cabeceras("GET", "/directo", extra));
           const Respuesta r = leer(s, b);
           EXPECT_EQ(r.result_int(), 400u) << extra;
           EXPECT_EQ(r.count("Access-Control-Allow-Origin"), 0u);
         }
       }},
      {10, "preflight answer",
       [&] {
         auto s = conectar();
         boost::beast::flat_buffer b;
         enviar(s, cabeceras("OPTIONS", "/directo", origen));
         const Respuesta r = leer(s, b);
         EXPECT_EQ(r.result_int(), 204u);
         // HTTP forbids Content-Length in a 204 answer.
         EXPECT_EQ(r.count(http::field::content_length), 0u);
         conCors(r);
       }},
      {11, "POST with Expect: 100-continue",
       [&] {
         const std::string form = "csrf=" + token();
         auto s = conectar();
         boost::beast::flat_buffer b;
         Respuesta interina;
         EXPECT_LT(
             cuanto([&] {
               enviar(
                   s,
                   cabeceras(
                       "POST", "/detectar",
                       "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                       "Content-Length: " +
                           std::to_string(form.size()) + "\r\n"));
               // Only the headers have gone out so far, so a server that waited for the body first
               // would miss the limit. A 100 has no body, and the 303 is read later from the same
               // buffer.
               interina = leer(s, b);
             }),
             900ms);
         EXPECT_EQ(interina.result_int(), 100u);
         enviar(s, form);
         EXPECT_EQ(leer(s, b).result_int(), 303u);
         // A request that fails its checks gets its answer and no invitation to upload.
         auto t = conectar();
         // This body is never sent. leer returns the first answer, so a 100 sent before the
         // refusal would show up here instead of 403.
         enviar(t,
                "POST /detectar HTTP/1.1\r\nHost: otro.ejemplo:1\r\nExpect: 100-continue\r\n"
                "Content-Length: 5000000\r\n\r\n");
         boost::beast::flat_buffer c;
         EXPECT_EQ(leer(t, c).result_int(), 403u);
       }},
  };
  for (const auto& f : filas) {
    // An ASSERT inside a row leaves only its lambda, so the later rows still run; the trace tells
    // which row failed.
    SCOPED_TRACE(testing::Message() << "fila " << f.n << ": " << f.que);
    f.caso();
  }
}

}  // namespace
}  // namespace bv
