# Checks the Windows release artefacts: quillo-demo.exe and quillo-pen.exe
# import only system DLLs and hold no simulated desktop, and the zip holds
# the programs, the README, the pages and pictures of docs/ it links to and
# the licence. Called as:
#   cmake -DOBJDUMP=... -DEXE=... -DPEN_EXE=... -DZIP=... -DDOCS=... -P check_release.cmake
foreach(program IN ITEMS ${EXE} ${PEN_EXE})
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${program}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    # Known DLLs only, which the loader takes from the system directory
    # (ws2_32: quillo-pen serve's sockets).
    if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll|ws2_32|api-ms-win-[a-z0-9-]+)\\.dll$")
      message(FATAL_ERROR "${name} needs ${dll} beside it")
    endif()
  endforeach()
  if(NOT imports)
    message(FATAL_ERROR "no imports read from ${program}")
  endif()

  file(STRINGS ${program} simulated REGEX "QUILLO_SIM_")
  if(simulated)
    message(FATAL_ERROR "the release program ${name} contains the simulated desktop: ${simulated}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE entries
  RESULT_VARIABLE status)
string(REPLACE "\n" ";" entries "${entries}")
list(SORT entries)
list(REMOVE_ITEM entries "")
file(GLOB docs RELATIVE ${DOCS} ${DOCS}/*.md ${DOCS}/*.svg)
list(TRANSFORM docs PREPEND docs/)
set(expected LICENSE README.md quillo-demo.exe quillo-pen.exe ${docs})
list(SORT expected)
if(NOT status EQUAL 0 OR NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds: ${entries}; expected: ${expected}")
endif()
