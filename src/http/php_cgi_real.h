// Test support: Debian's php-cgi as a FastCGI responder on a free loopback port (a parent
// and the two children it forks), running a script that does what each test asks by
// ?modo=, and stopped with its children when the test ends, which checks that none is left.
// Threads: the test's only.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv::prueba {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr const char* kPhpCgi = "/usr/bin/php-cgi8.2";

// What each test asks of PHP, chosen by ?modo=.
inline constexpr const char* kGuion = R"php(<?php
switch ($_GET['modo'] ?? '') {
  case 'ver':
    header('Content-Type: text/plain');
    foreach ($_SERVER as $k => $v) {
      if (is_string($v)) echo $k, '=', str_replace("\n", ' ', $v), "\n";
    }
    break;
  case 'eco':
    header('Content-Type: application/octet-stream');
    echo file_get_contents('php://input');
    break;
  case 'redirigir':
    header('Location: /otra?x=1');
    break;
  case 'galletas':
    setcookie('a', '1');
    setcookie('b', '2', ['path' => '/ventas']);
    header('X-Entre: medio');
    setcookie('c', '3');
    header('Status: 201 Creada');
    echo 'hecho';
    break;
  case 'grande':
    $n = (int)$_GET['lineas'];
    for ($i = 0; $i < $n; $i++) printf("%08d\n", $i);
    break;
  case 'errores':
    error_log('primer aviso');
    echo 'cuerpo';
    error_log('segundo aviso');
    break;
  case 'lento':
    while (ob_get_level()) ob_end_flush();
    echo getmypid(), "\n";
    flush();
    sleep(20);
    echo 'tarde';
    break;
  case 'entrar':
    setcookie('sesion', 'abc', ['httponly' => true]);
    setcookie('caja', '1', ['path' => '/ventas']);
    header('Location: /ventas');
    break;
  case 'cortable':
    while (ob_get_level()) ob_end_flush();
    echo getmypid(), "\n", str_repeat('r', 100000);
    flush();
    sleep(20);
    echo 'tarde';
    break;
  case 'fatal':
    echo 'antes';
    no_existe();
    break;
}
)php";

// The pids whose parent is padre.
inline std::vector<pid_t> hijosDe(pid_t padre) {
  std::vector<pid_t> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string nombre = e.path().filename().string();
    if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t cierre = todo.rfind(')');
    if (cierre == std::string::npos) continue;
    std::istringstream resto(todo.substr(cierre + 2));
    std::string estado;
    pid_t ppid = 0;
    resto >> estado >> ppid;
    if (ppid == padre) r.push_back(static_cast<pid_t>(std::stol(nombre)));
  }
  return r;
}

inline bool vive(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A zombie has ended: only its parent's wait is missing.
  const std::size_t cierre = todo.rfind(')');
  return cierre != std::string::npos && todo.substr(cierre + 2, 1) != "Z";
}

// php-cgi -b on a free loopback port with the script above, stopped with its children.
class PhpCgi {
 public:
  PhpCgi() {
    escribirArchivo(raiz() + "/index.php", kGuion);
    puerto_ = puertoLibre();
    php_ = std::make_unique<Proceso>(
        kPhpCgi, std::vector<std::string>{"-b", fmt::format("127.0.0.1:{}", puerto_)},
        std::map<std::string, std::optional<std::string>>{{"PHP_FCGI_CHILDREN", "2"},
                                                          {"PHP_FCGI_MAX_REQUESTS", "0"}});
    listo_ = esperarA([this] { return hijosDe(php_->Pid()).size() == 2 && puertoOcupado(puerto_); },
                      10s);
  }
  ~PhpCgi() {
    const std::vector<pid_t> hijos = hijosDe(php_->Pid());
    php_->Senal(SIGTERM);  // the parent hands it on to its children
    EXPECT_TRUE(php_->Esperar(10s).has_value()) << "php-cgi did not end on TERM";
    for (pid_t h : hijos) {
      EXPECT_TRUE(esperarA([h] { return !vive(h); }, 5s)) << "child " << h << " left";
      if (vive(h)) ::kill(h, SIGKILL);
    }
  }
  PhpCgi(const PhpCgi&) = delete;
  PhpCgi& operator=(const PhpCgi&) = delete;

  bool Listo() const { return listo_; }
  pid_t Pid() const { return php_->Pid(); }
  int Puerto() const { return puerto_; }
  std::string raiz() const { return carpeta_.Ruta(); }

  tcp::socket Conectar() {
    tcp::socket s(io_);
    s.connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(puerto_)));
    return s;
  }

 private:
  CarpetaPrivada carpeta_ = carpetaTemporal();
  int puerto_ = 0;
  std::unique_ptr<Proceso> php_;
  bool listo_ = false;
  asio::io_context io_;
};

}  // namespace bv::prueba
