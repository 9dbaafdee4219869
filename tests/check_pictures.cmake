# Runs the demo as the README shows for each committed picture of the pen and
# fails when a picture differs. Called as:
#   cmake -DDEMO=... [-DEMULATOR=...] -DDOCS=... -DOUT=... -P ...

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
      "with the command in README.md")
  endif()
endfunction()

check_picture(demo.svg "")
check_picture(two-screens.svg "1920x1080@0,0;1280x1024@-1280,0" -fps 60)
