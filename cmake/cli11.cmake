# CLI11 (Debian package libcli11-dev) as the target CLI11::CLI11.
include(${CMAKE_CURRENT_LIST_DIR}/header_only_package.cmake)
quillo_header_only_package(PACKAGE CLI11 VERSION 2 TARGET CLI11::CLI11
  HEADERS /usr/include/CLI NAME CLI)
