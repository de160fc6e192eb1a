# The libraries of a build on Windows itself with Visual Studio, from vcpkg in manifest mode
# (vcpkg.json at the top of the tree): the same targets the Linux and mingw-w64 builds use.
#
#   cmake -B build/msvc -G "Visual Studio 17 2022" -A x64 ^
#         -DCMAKE_TOOLCHAIN_FILE=%VCPKG_ROOT%/scripts/buildsystems/vcpkg.cmake ^
#         -DVCPKG_TARGET_TRIPLET=x64-windows-static
#   cmake --build build/msvc --config Release
find_package(Boost REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(CURL REQUIRED)
find_package(LibArchive REQUIRED)
find_package(unofficial-sodium CONFIG REQUIRED)
add_library(bv_sodium INTERFACE IMPORTED GLOBAL)
set_property(TARGET bv_sodium PROPERTY INTERFACE_LINK_LIBRARIES unofficial-sodium::sodium)
find_path(BV_MUSTACHE_INCLUDE kainjow/mustache.hpp REQUIRED)
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${BV_MUSTACHE_INCLUDE}")
# One static C runtime, as the x64-windows-static triplet builds the libraries.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
if(BV_PRUEBAS)
  find_package(GTest CONFIG REQUIRED)
endif()
