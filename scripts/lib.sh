# Shared by the scripts: the Debian packages the project builds with, and a quiet,
# idempotent installer. Source it; do not run it.

BV_PAQUETES_COMPILACION=(
  g++ cmake ninja-build pkg-config ccache
  libboost-dev libcurl4-openssl-dev libarchive-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libkainjow-mustache-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcups2-dev tzdata
)

# The printer tests: a private CUPS scheduler, and the Windows platform files built with
# mingw-w64 (GoogleTest from its Debian source package) and run under Wine.
BV_PAQUETES_IMPRESORAS=(cups-daemon cups-client g++-mingw-w64-x86-64-posix googletest wine64)

# The Windows program: the libraries' Debian sources rebuilt for mingw-w64 (scripts/prefijo-windows)
# and an independent reader of the executable it makes.
BV_PAQUETES_WINDOWS=(dpkg-dev autoconf automake libtool make patch libz-mingw-w64-dev python3-pefile)

# What the tests use beside the build: independent readers of shell link files and of tar
# archives (Python's tarfile), PHP for the demo cloud, zip and unzip for packages made by a
# tool other than ours, a client and certificate maker for the HTTPS tests, and a standard
# DNS client that asks the multicast name of the POS from a second network namespace.
BV_PAQUETES_PRUEBAS=(liblnk-utils python3 php-cli zip unzip curl openssl dnsutils)

# The local POS tests: the demo package's wrappers run Debian's MariaDB server and client and
# PHP (with pdo_mysql), and the package is built as a zip and unpacked; the FastCGI exchange
# is tested against php-cgi.
BV_PAQUETES_LOCAL=(mariadb-server-core mariadb-client php-cli php-cgi php-mysql php-sqlite3 zip unzip)

# The clang builds: the sanitizer build (preset "asan", which also runs clang's thread-safety
# analysis) and the fuzz targets (preset "fuzz", scripts/fuzz). Debian's clang only recommends
# its runtime libraries (the sanitizers', libFuzzer's), so they are named here.
BV_PAQUETES_CLANG=(clang libclang-rt-14-dev)

# The format check (scripts/formato): clang-format of one version, whose verdicts do not move.
BV_PAQUETES_FORMATO=(clang-format-14)

# What the browser tests drive: Debian's Chromium, through playwright-core from npm.
BV_PAQUETES_NAVEGADOR=(chromium)

# instalar_paquetes PKG...: installs the ones that are missing; silent when none is.
instalar_paquetes() {
  local faltan=()
  local p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]; then
      faltan+=("$p")
    fi
  done
  [ ${#faltan[@]} -eq 0 ] && return 0
  echo "Instalando: ${faltan[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${faltan[@]}" >/tmp/bv-apt.log 2>&1; then
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -q >/tmp/bv-apt.log 2>&1 || true
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${faltan[@]}" >/tmp/bv-apt.log 2>&1 || {
      cat /tmp/bv-apt.log >&2
      return 1
    }
  fi
}

# compilar_windows: builds (only when missing or out of date) the prefix of static Windows
# libraries, then the "windows" preset: both programs and their tests, with mingw-w64.
# Niced: the machine's other builds keep their share.
compilar_windows() {
  nice -n 10 scripts/prefijo-windows >/dev/null
  # Earlier trees configured build/windows from tests/windows alone: start that one afresh.
  if [ -f build/windows/CMakeCache.txt ] &&
    ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" build/windows/CMakeCache.txt; then
    rm -rf build/windows
  fi
  if [ ! -f build/windows/CMakeCache.txt ]; then
    cmake --preset windows >/dev/null
  fi
  nice -n 10 cmake --build --preset windows
}

# compilar PRESET [TARGET...]: configures (once) and builds one CMake preset, whole or only
# the targets named.
compilar() {
  local preset="$1"
  shift
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null
  fi
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}

# preparar_node: node and npm for the browser tests (the machine's own when present).
preparar_node() {
  command -v node >/dev/null && command -v npm >/dev/null && return 0
  instalar_paquetes nodejs npm
}
