# Runs the demo as docs/simulated-desktop.md shows for each committed picture
# of the pen, and fails when a picture differs or the page gives no command
# for it. Called as:
#   cmake -DDEMO=... [-DEMULATOR=...] -DDOCS=... -DOUT=... -P ...

set(page ${DOCS}/simulated-desktop.md)

# check_picture(NAME DISPLAYS demo-argument...): DISPLAYS empty for the
# default layout.
function(check_picture name displays)
  set(picture ${OUT}/${name})
  file(REMOVE ${picture})
  set(layout --unset=QUILLO_SIM_DISPLAYS)
  if(NOT displays STREQUAL "")
    set(layout "QUILLO_SIM_DISPLAYS=${displays}")  # quoted: the ';' stays
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QUILLO_SIM_TRACE
      --unset=QUILLO_SIM_INJECT_ERROR --unset=QUILLO_SIM_CREATE_ERROR --unset=QUILLO_SIM_MISSING
      --unset=QUILLO_SIM_NOT_READY_US
      "${layout}" QUILLO_SIM_SVG=${picture} ${EMULATOR} ${DEMO} ${ARGN}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the demo run for ${name} failed (${status})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${picture} ${DOCS}/${name}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${DOCS}/${name} is not the picture the demo draws; regenerate it "
      "with its command in ${page}")
  endif()
endfunction()

# The page's commands that draw a committed picture, one a line once the
# shell's continuation lines are joined. A ';' in a layout would split the
# CMake list, so it travels as a placeholder.
file(READ ${page} text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\\\n" " " text "${text}")
string(REGEX MATCHALL "[^\n]*QUILLO_SIM_SVG=docs/[^\n]*" commands "${text}")

set(shown)
foreach(command IN LISTS commands)
  if(NOT command MATCHES "QUILLO_SIM_SVG=docs/([^ ]+\\.svg) +scripts/demo\\.sh(.*)$")
    message(FATAL_ERROR "${page}: cannot read the picture's command: ${command}")
  endif()
  set(name ${CMAKE_MATCH_1})
  separate_arguments(arguments UNIX_COMMAND "${CMAKE_MATCH_2}")
  set(displays "")
  if(command MATCHES "QUILLO_SIM_DISPLAYS='([^']*)'")
    string(REPLACE "<semicolon>" ";" displays "${CMAKE_MATCH_1}")
  endif()
  check_picture(${name} "${displays}" ${arguments})
  list(APPEND shown ${name})
endforeach()

file(GLOB pictures RELATIVE ${DOCS} ${DOCS}/*.svg)
foreach(picture IN LISTS pictures)
  list(FIND shown ${picture} index)
  if(index EQUAL -1)
    message(FATAL_ERROR "${page} shows no command that draws docs/${picture}")
  endif()
endforeach()
