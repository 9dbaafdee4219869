# The project's console programs. Each runs on the platform library it names
# (QUILLO_PLATFORM; without one, the system's default) and on Windows has the
# wide-character entry, the manifest the resource script finds beside itself,
# and a stripped release build.
#   quillo_add_program(name SOURCES file... LIBRARIES lib... [PLATFORM target])
function(quillo_add_program name)
  cmake_parse_arguments(P "" "PLATFORM" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/demo)
  target_link_libraries(${name} PRIVATE ${P_LIBRARIES})
  if(P_PLATFORM)
    set_target_properties(${name} PROPERTIES QUILLO_PLATFORM ${P_PLATFORM})
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE -municode $<$<CONFIG:Release>:-s>)
  endif()
  quillo_set_warnings(${name})
endfunction()
