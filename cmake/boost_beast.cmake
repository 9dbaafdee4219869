# Boost's header-only Beast and Asio (Debian package libboost-dev), the HTTP
# server of quillo-pen serve, as the target Boost::headers.
include(${CMAKE_CURRENT_LIST_DIR}/header_only_package.cmake)
quillo_header_only_package(PACKAGE Boost VERSION 1.74 TARGET Boost::headers
  HEADERS /usr/include/boost NAME boost)
