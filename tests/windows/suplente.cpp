// A Windows stand-in for one of the POS package's server programs (mariadbd.exe, php.exe,
// the MariaDB client tools): copied into the test package under the real program's name,
// it hands everything Windows gave it to the relay running on Linux beside Wine
// (tests/windows/relevo.py), which runs the real Linux program, and then behaves as that
// program to whoever started it: the same standard streams, the same exit status. Killed
// (by a job object, TerminateProcess or a tree kill), it takes its connection with it, and
// the relay kills the real program's tree at once.
//
// The relay's address comes from BV_RELEVO ("127.0.0.1:PORT"), which the program under test
// inherits from the test and passes on to its children with the rest of its environment.
//
// Wire format, both ways: frames of one type byte, a 4-byte big-endian length, the data.
//   to the relay:   'H' the header (JSON: programa, linea, args, carpeta, entorno), once,
//                   first; 'E' standard input; 'e' end of standard input (no data).
//   from the relay: 'O' standard output; 'R' standard error; 'X' the exit status (4 bytes,
//                   big-endian), last.
// Test support only: nothing of the product.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <shellapi.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string utf8(const wchar_t* w, int n = -1) {
  if (n == 0) return {};
  const int largo = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(largo), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), largo, nullptr, nullptr);
  if (n < 0 && !s.empty()) s.pop_back();  // the counted terminator
  return s;
}

// Fails the stand-in as a program that cannot start would: a message and status 127.
[[noreturn]] void fallar(const std::string& que) {
  const std::string linea = "suplente: " + que + "\n";
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), linea.data(), static_cast<DWORD>(linea.size()), &n,
            nullptr);
  ExitProcess(127);
}

bool enviarTodo(SOCKET s, const char* datos, size_t largo) {
  while (largo > 0) {
    const int n = send(s, datos, largo > (1 << 20) ? (1 << 20) : static_cast<int>(largo), 0);
    if (n <= 0) return false;
    datos += n;
    largo -= static_cast<size_t>(n);
  }
  return true;
}

bool recibirTodo(SOCKET s, char* datos, size_t largo) {
  while (largo > 0) {
    const int n = recv(s, datos, static_cast<int>(largo), 0);
    if (n <= 0) return false;
    datos += n;
    largo -= static_cast<size_t>(n);
  }
  return true;
}

bool enviarTrama(SOCKET s, char tipo, const char* datos, size_t largo) {
  char cabecera[5] = {tipo, static_cast<char>(largo >> 24), static_cast<char>(largo >> 16),
                      static_cast<char>(largo >> 8), static_cast<char>(largo)};
  return enviarTodo(s, cabecera, sizeof cabecera) && enviarTodo(s, datos, largo);
}

std::string cabecera() {
  nlohmann::json h;
  wchar_t programa[32768];
  const DWORD n = GetModuleFileNameW(nullptr, programa, 32768);
  h["programa"] = utf8(programa, static_cast<int>(n));
  h["linea"] = utf8(GetCommandLineW());
  // As a program built with Microsoft's runtime splits its command line.
  int cuantos = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &cuantos);
  h["args"] = nlohmann::json::array();
  for (int i = 1; argv != nullptr && i < cuantos; ++i) h["args"].push_back(utf8(argv[i]));
  LocalFree(argv);
  wchar_t carpeta[32768];
  const DWORD c = GetCurrentDirectoryW(32768, carpeta);
  h["carpeta"] = utf8(carpeta, static_cast<int>(c));
  h["entorno"] = nlohmann::json::array();
  wchar_t* bloque = GetEnvironmentStringsW();
  for (const wchar_t* e = bloque; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
    // Entries such as "=C:=C:\\x" are the shell's per-drive folders, no variables.
    if (*e != L'=') h["entorno"].push_back(utf8(e));
  }
  FreeEnvironmentStringsW(bloque);
  return h.dump();
}

// Our standard input to the relay, then its end. A read that fails (no input, a closed pipe,
// the null device) is the end too.
void pasarEntrada(SOCKET s) {
  const HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
  char buf[65536];
  DWORD leido = 0;
  while (entrada != nullptr && entrada != INVALID_HANDLE_VALUE &&
         ReadFile(entrada, buf, sizeof buf, &leido, nullptr) && leido > 0) {
    if (!enviarTrama(s, 'E', buf, leido)) return;
  }
  (void)enviarTrama(s, 'e', nullptr, 0);
}

}  // namespace

int main() {
  char direccion[256] = {};
  const DWORD d = GetEnvironmentVariableA("BV_RELEVO", direccion, sizeof direccion);
  if (d == 0 || d >= sizeof direccion) fallar("falta BV_RELEVO (host:puerto del relevo)");
  std::string texto(direccion);
  const size_t dos = texto.rfind(':');
  if (dos == std::string::npos) fallar("BV_RELEVO no es host:puerto: " + texto);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fallar("WSAStartup");
  addrinfo pista{};
  pista.ai_family = AF_INET;
  pista.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(texto.substr(0, dos).c_str(), texto.substr(dos + 1).c_str(), &pista, &res) != 0) {
    fallar("no se resuelve " + texto);
  }
  // Not inherited: a child of ours must not keep the relay's connection alive after we end.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET || connect(s, res->ai_addr, static_cast<int>(res->ai_addrlen)) != 0) {
    fallar("no se conecta con el relevo en " + texto);
  }
  freeaddrinfo(res);
  const std::string h = cabecera();
  if (!enviarTrama(s, 'H', h.data(), h.size())) fallar("el relevo ha cerrado");
  std::thread(pasarEntrada, s).detach();

  const HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  std::string datos;
  for (;;) {
    unsigned char c[5];
    if (!recibirTodo(s, reinterpret_cast<char*>(c), sizeof c))
      fallar("el relevo ha cerrado sin estado");
    const uint32_t largo =
        (uint32_t{c[1]} << 24) | (uint32_t{c[2]} << 16) | (uint32_t{c[3]} << 8) | c[4];
    if (largo > (64u << 20)) fallar("trama demasiado larga");
    datos.resize(largo);
    if (!recibirTodo(s, datos.data(), largo)) fallar("el relevo ha cerrado a media trama");
    if (c[0] == 'X' && largo == 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(datos.data());
      const uint32_t estado =
          (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
      // What the program wrote has reached its pipes; whoever reads them sees it all.
      ExitProcess(estado);
    }
    const HANDLE destino = c[0] == 'O' ? salida : c[0] == 'R' ? error : nullptr;
    if (destino == nullptr || destino == INVALID_HANDLE_VALUE || largo == 0) continue;
    // A reader that went away loses the rest, as it would from the real program.
    DWORD escrito = 0;
    (void)WriteFile(destino, datos.data(), largo, &escrito, nullptr);
  }
}
