# CLI11 (Debian package libcli11-dev) as the target CLI11::CLI11. The
# library is header-only, so a cross build uses the same headers: through a
# folder that holds only them, since adding the system's /usr/include would
# put its C library before the target's.
if(CMAKE_CROSSCOMPILING)
  set(QUILLO_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11 headers")
  if(NOT EXISTS ${QUILLO_CLI11_HEADERS}/CLI.hpp)
    message(FATAL_ERROR "CLI11 not found in ${QUILLO_CLI11_HEADERS}")
  endif()
  set(include_dir ${PROJECT_BINARY_DIR}/cli11_include)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${QUILLO_CLI11_HEADERS} ${include_dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${include_dir})
else()
  find_package(CLI11 2 REQUIRED)
endif()
