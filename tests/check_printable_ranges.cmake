# Regenerates the printable-ranges table from the Unicode Character Database
# and fails when the committed table differs. Called as:
#   cmake -DPYTHON=... -DGENERATOR=... -DTABLE=... -DDATA=... -DOUT=... -P ...
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${DATA} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${TABLE} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${TABLE} is not what ${GENERATOR} makes of ${DATA}; regenerate it")
endif()
