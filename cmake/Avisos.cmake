# Warnings for our own targets (not for third-party headers, which come in as system headers).
add_library(bv_warnings INTERFACE)
if(MSVC)
  # Visual Studio on Windows itself (see README): sources are UTF-8 with Spanish texts.
  target_compile_options(bv_warnings INTERFACE /W4 /permissive- /utf-8 /Zc:__cplusplus)
  if(BV_AVISOS_SON_ERRORES)
    target_compile_options(bv_warnings INTERFACE /WX)
  endif()
  return()
endif()
target_compile_options(bv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 at -O3 reports std::string copies inside libstdc++ as overlapping (GCC bug 105329).
  # (clang, of the sanitizer and fuzz builds, has no such warning and refuses the option.)
  target_compile_options(bv_warnings INTERFACE -Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Which lock guards what is written in the code (base/cerrojo.h) and checked here.
  target_compile_options(bv_warnings INTERFACE -Wthread-safety)
endif()
if(BV_AVISOS_SON_ERRORES)
  target_compile_options(bv_warnings INTERFACE -Werror)
endif()
