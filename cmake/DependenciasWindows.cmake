# The libraries of the Windows build, as the same targets Linux's find_package gives, so that
# the source lists and their link lines stay the same for both:
#  - header-only libraries (Boost, fmt, nlohmann-json, kainjow mustache) from Debian's own
#    copies, through a folder that holds only them (the rest of /usr/include is Linux's);
#  - libcurl, libarchive and libsodium, static, from the prefix that scripts/prefijo-windows
#    builds from Debian's source packages;
#  - GoogleTest and GoogleMock from Debian's source package, built with this toolchain.

set(BV_PREFIJO_WINDOWS "/var/cache/brevanto/mingw-w64" CACHE PATH
    "Prefix with the static Windows libraries (built by scripts/prefijo-windows)")
if(NOT EXISTS "${BV_PREFIJO_WINDOWS}/clave")
  message(FATAL_ERROR "${BV_PREFIJO_WINDOWS} is not built: run scripts/prefijo-windows first")
endif()

# One static runtime in each executable: the program needs no DLL beside it. The shipped
# build carries no symbols.
add_link_options(-static $<$<CONFIG:Release,MinSizeRel>:-s>)

set(BV_CABECERAS "${CMAKE_BINARY_DIR}/cabeceras")
file(MAKE_DIRECTORY "${BV_CABECERAS}")
foreach(biblioteca boost fmt nlohmann kainjow)
  if(NOT EXISTS "/usr/include/${biblioteca}")
    message(FATAL_ERROR "/usr/include/${biblioteca} is missing (install its Debian -dev package)")
  endif()
  file(CREATE_LINK "/usr/include/${biblioteca}" "${BV_CABECERAS}/${biblioteca}" SYMBOLIC)
endforeach()

function(bv_solo_cabeceras nombre)
  add_library(${nombre} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${nombre} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${BV_CABECERAS}"
                                             INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${BV_CABECERAS}")
endfunction()
bv_solo_cabeceras(Boost::headers)
bv_solo_cabeceras(nlohmann_json::nlohmann_json)
bv_solo_cabeceras(fmt::fmt)
set_property(TARGET fmt::fmt PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
# Asio on Windows needs the sockets libraries (mingw's headers already aim at Windows 10).
set_property(TARGET Boost::headers PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)

# A static library from the prefix, with what pkg-config --static says it needs (its own
# defines, such as CURL_STATICLIB, and the system libraries behind it, in link order).
function(bv_de_pkg_config nombre modulo)
  set(pc ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${BV_PREFIJO_WINDOWS}/lib/pkgconfig"
         "PKG_CONFIG_SYSROOT_DIR=" pkg-config --static)
  execute_process(COMMAND ${pc} --cflags ${modulo} OUTPUT_VARIABLE cflags RESULT_VARIABLE r1
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${pc} --libs ${modulo} OUTPUT_VARIABLE libs RESULT_VARIABLE r2
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find ${modulo} in ${BV_PREFIJO_WINDOWS}")
  endif()
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  add_library(${nombre} INTERFACE IMPORTED GLOBAL)
  set(incluir "")
  set(opciones "")
  foreach(f IN LISTS cflags)
    if(f MATCHES "^-I(.*)")
      list(APPEND incluir "${CMAKE_MATCH_1}")
    else()
      list(APPEND opciones "${f}")
    endif()
  endforeach()
  set_target_properties(${nombre} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${BV_PREFIJO_WINDOWS}/include;${incluir}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${BV_PREFIJO_WINDOWS}/include;${incluir}"
    INTERFACE_COMPILE_OPTIONS "${opciones}"
    INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()
bv_de_pkg_config(CURL::libcurl libcurl)
bv_de_pkg_config(LibArchive::LibArchive libarchive)
bv_de_pkg_config(bv_sodium libsodium)
# libsodium's headers import from a DLL unless told the library is static.
set_property(TARGET bv_sodium APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
# A find_package(CURL) or find_package(LibArchive) elsewhere finds the prefix too, and keeps
# the targets above.
list(APPEND CMAKE_FIND_ROOT_PATH "${BV_PREFIJO_WINDOWS}")

if(BV_PRUEBAS)
  # Test programs run under Wine, in a private prefix inside the build tree.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/windows/wine-ejecutar;${CMAKE_BINARY_DIR}/wine")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake gives the GTest:: names that Debian's package config gives on Linux.
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
