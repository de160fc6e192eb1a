// A tiny child program for the process tests under Wine: each first argument asks it to show
// one thing the parent chose (arguments, folder, environment, window, handles) or to behave
// in one way (copy its input, write both streams, exit with a status, start a grandchild).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string orden = argv[1];
  if (orden == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]", argv[i]);
    std::printf("\n");
  } else if (orden == "carpeta") {
    char c[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, c);
    std::printf("%s\n", c);
  } else if (orden == "entorno") {
    for (int i = 2; i < argc; ++i) {
      const char* v = std::getenv(argv[i]);
      std::printf("[%s]", v ? v : "-");
    }
    std::printf("\n");
  } else if (orden == "copiar") {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
  } else if (orden == "mezcla") {
    std::fputs("uno\n", stdout);
    std::fflush(stdout);
    std::fputs("dos\n", stderr);
    std::fflush(stderr);
    std::fputs("tres\n", stdout);
  } else if (orden == "salir") {
    return std::atoi(argv[2]);
  } else if (orden == "ventana") {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    std::printf("%d %d\n", (si.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0, si.wShowWindow);
  } else if (orden == "asa") {
    DWORD banderas = 0;
    const auto h =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 16)));
    std::printf("%s\n", GetHandleInformation(h, &banderas) ? "heredada" : "ausente");
  } else if (orden == "arbol") {
    // A grandchild that inherits our output and sleeps: the parent's read only ends when
    // the grandchild is gone too.
    char yo[MAX_PATH];
    GetModuleFileNameA(nullptr, yo, MAX_PATH);
    std::string linea = std::string("\"") + yo + "\" dormir";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return 101;
    }
    std::printf("%lu\n", pi.dwProcessId);
    std::fflush(stdout);
    Sleep(60000);
  } else if (orden == "dormir") {
    Sleep(60000);
  }
  return 0;
}
