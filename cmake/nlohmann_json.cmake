# nlohmann/json (Debian package nlohmann-json3-dev) as the target
# nlohmann_json::nlohmann_json.
include(${CMAKE_CURRENT_LIST_DIR}/header_only_package.cmake)
quillo_header_only_package(PACKAGE nlohmann_json VERSION 3 TARGET nlohmann_json::nlohmann_json
  HEADERS /usr/include/nlohmann NAME nlohmann)
