// A scratch folder for the targets that unpack archives, and the check that nothing lands
// outside it. Per process: a parent folder under TMPDIR holding a sentinel file and, many
// levels down, the box; per input: a fresh empty box (`Nueva`), then `Comprobar`, which walks
// the whole parent folder: every path must be the sentinel, a file the target declared
// (`Permitir`, e.g. the archive itself) or inside the box, none may be a symbolic link (one
// could lead anywhere), and the sentinel must be unchanged. A violation traps, which
// libFuzzer reports as a crash with the input. The box is emptied afterwards. One thread.
// The depth catches names that climb out by up to kProfundidad steps; a climb beyond that
// would have to pass through the parent, which the walk does not see: the parent's depth
// under TMPDIR is what the fuzz runs give it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

namespace bv::fuzz {

class Caja {
 public:
  static constexpr int kProfundidad = 12;

  Caja() {
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bv-fuzz-XXXXXX";
    if (mkdtemp(plantilla.data()) == nullptr) std::abort();
    padre_ = plantilla;
    centinela_ = padre_ / "centinela";
    std::ofstream(centinela_) << kTextoCentinela;
    auto dentro = padre_;
    for (int i = 0; i < kProfundidad; ++i) dentro /= "n" + std::to_string(i);
    caja_ = dentro / "caja";
  }
  ~Caja() {
    std::error_code ec;
    std::filesystem::remove_all(padre_, ec);
  }
  Caja(const Caja&) = delete;
  Caja& operator=(const Caja&) = delete;

  const std::filesystem::path& Padre() const { return padre_; }

  // A file of the parent that the target itself writes.
  void Permitir(const std::filesystem::path& p) { permitidos_.insert(p); }

  // A new, empty box for one input.
  std::string Nueva() {
    std::error_code ec;
    std::filesystem::remove_all(caja_, ec);
    std::filesystem::create_directories(caja_, ec);
    if (ec) std::abort();
    return caja_.string();
  }

  void Comprobar() {
    std::error_code ec;
    const std::string prefijo = caja_.string() + "/";
    auto it = std::filesystem::recursive_directory_iterator(
        padre_, std::filesystem::directory_options::none, ec);
    if (ec) std::abort();
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) std::abort();
      const auto& p = it->path();
      if (it->is_symlink(ec)) fuera("enlace simbólico", p);
      if (p == centinela_ || permitidos_.count(p) != 0 || p == caja_) continue;
      if (p.string().starts_with(prefijo)) continue;
      if (caja_.string().starts_with(p.string() + "/")) continue;  // the box's ancestors
      fuera("fuera de la caja", p);
    }
    std::ifstream f(centinela_);
    const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (texto != kTextoCentinela) fuera("centinela cambiado", centinela_);
    std::filesystem::remove_all(caja_, ec);
  }

 private:
  static constexpr const char* kTextoCentinela = "no tocar\n";

  [[noreturn]] static void fuera(const char* que, const std::filesystem::path& p) {
    std::fprintf(stderr, "ESCAPE: %s: %s\n", que, p.c_str());
    __builtin_trap();
  }

  std::filesystem::path padre_;
  std::filesystem::path centinela_;
  std::filesystem::path caja_;
  std::set<std::filesystem::path> permitidos_;
};

}  // namespace bv::fuzz
