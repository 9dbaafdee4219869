# nlohmann/json (Debian package nlohmann-json3-dev) as the target
# nlohmann_json::nlohmann_json. The library is header-only, so a cross build
# uses the same headers: through a folder that holds only them, since adding
# the system's /usr/include would put its C library before the target's.
if(CMAKE_CROSSCOMPILING)
  set(QUILLO_NLOHMANN_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann/json headers")
  if(NOT EXISTS ${QUILLO_NLOHMANN_JSON_HEADERS}/json.hpp)
    message(FATAL_ERROR "nlohmann/json not found in ${QUILLO_NLOHMANN_JSON_HEADERS}")
  endif()
  set(include_dir ${PROJECT_BINARY_DIR}/nlohmann_json_include)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${QUILLO_NLOHMANN_JSON_HEADERS} ${include_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${include_dir})
else()
  find_package(nlohmann_json 3 REQUIRED)
endif()
