# `make run` builds the target tw_program: the program and its data (the sound projects too, which
# the program reads from the disk), never a test program or a benchmark (those are for `make test`
# and `make bench`).
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t inputs tw_program OUTPUT_VARIABLE inputs RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ninja cannot list the inputs of tw_program")
endif()
if(NOT inputs MATCHES "CMakeFiles/tarnwick.dir/")
  message(FATAL_ERROR "tw_program does not build the program")
endif()
if(inputs MATCHES "(bin/[A-Za-z0-9_]*_test|bench/)")
  message(FATAL_ERROR "tw_program builds ${CMAKE_MATCH_1}, a test program or benchmark")
endif()
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t query tw_data OUTPUT_VARIABLE data RESULT_VARIABLE failed)
if(failed OR NOT data MATCHES "tw_sample_sound_banks")
  message(FATAL_ERROR "tw_data does not write the sample sound projects")
endif()
