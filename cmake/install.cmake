# The CMake package `quillo` exporting quillo::quillo and the platform
# libraries it runs on: installed by `cmake --install`, and usable from the
# build tree as well (quillo_DIR set to the build directory).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The simulated desktop quotes refused settings with the option parser's
# quoting, so the parser ships beside it; the library spaces its injections
# with the precise pause.
# Each back end with a target of its own registers it, and the file that
# finds its dependencies for a consumer of the package.
get_property(QUILLO_BACKEND_TARGETS GLOBAL PROPERTY QUILLO_BACKEND_TARGETS)
set(QUILLO_EXPORTED_TARGETS quillo ${QUILLO_PLATFORM_TARGETS} cmdline quillo_pause
  ${QUILLO_BACKEND_TARGETS})
get_property(dependency_files GLOBAL PROPERTY QUILLO_BACKEND_PACKAGE_DEPENDENCIES)
set(QUILLO_BACKEND_DEPENDENCIES "")
foreach(file IN LISTS dependency_files)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  string(APPEND QUILLO_BACKEND_DEPENDENCIES "${text}")
endforeach()
install(TARGETS ${QUILLO_EXPORTED_TARGETS} EXPORT quilloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/quillo/include/quillo
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quilloTargets NAMESPACE quillo::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quillo)
export(EXPORT quilloTargets NAMESPACE quillo:: FILE ${PROJECT_BINARY_DIR}/quilloTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quilloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quilloConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quillo)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quilloConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quilloConfig.cmake
  ${PROJECT_BINARY_DIR}/quilloConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quillo)
