# Builds the consumer against the package and runs it, the package taken as
# USE says: `install` installs the build into a fresh prefix, `build_tree`
# uses the build directory itself, `subdirectory` adds the sources to the
# consumer's own build. Called as:
#   cmake -DUSE=... -DBUILD_DIR=... -DQUILLO_SOURCE_DIR=... -DWORK_DIR=...
#         -DCONSUMER_DIR=... -DCXX=... -P check_consumer.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "step failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(configure ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -DCMAKE_CXX_COMPILER=${CXX})
if(USE STREQUAL "install")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
  run(${configure} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
elseif(USE STREQUAL "build_tree")
  run(${configure} -Dquillo_DIR=${BUILD_DIR})
elseif(USE STREQUAL "subdirectory")
  run(${configure} -DQUILLO_SOURCE_DIR=${QUILLO_SOURCE_DIR})
else()
  message(FATAL_ERROR "unknown USE: ${USE}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --parallel)
run(${WORK_DIR}/build/consumer)
if(NOT out MATCHES "consumer ok")
  message(FATAL_ERROR "the consumer did not run: ${out}")
endif()
