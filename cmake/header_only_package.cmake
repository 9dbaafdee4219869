# A header-only library from Debian's packages as an imported target. A cross
# build uses the same headers, through a folder that holds only them, since
# adding the system's /usr/include would put its C library before the
# target's.
#   quillo_header_only_package(PACKAGE name VERSION major TARGET target
#     HEADERS dir NAME folder-name-in-include)
# HEADERS is kept in the cache as QUILLO_<NAME>_HEADERS, so a cross build
# can be pointed elsewhere.
function(quillo_header_only_package)
  cmake_parse_arguments(H "" "PACKAGE;VERSION;TARGET;HEADERS;NAME" "" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${H_PACKAGE} ${H_VERSION} REQUIRED)
    return()
  endif()
  if(TARGET ${H_TARGET})
    return()
  endif()
  string(TOUPPER "QUILLO_${H_NAME}_HEADERS" setting)
  set(${setting} ${H_HEADERS} CACHE PATH "${H_PACKAGE} headers")
  if(NOT IS_DIRECTORY ${${setting}})
    message(FATAL_ERROR "${H_PACKAGE} not found in ${${setting}}")
  endif()
  set(include_dir ${PROJECT_BINARY_DIR}/${H_NAME}_include)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${${setting}} ${include_dir}/${H_NAME} SYMBOLIC)
  add_library(${H_TARGET} INTERFACE IMPORTED)
  target_include_directories(${H_TARGET} SYSTEM INTERFACE ${include_dir})
endfunction()
