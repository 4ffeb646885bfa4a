# The set-up script that make test and .ci/run call, on stubbed package tools.
find_program(BASH_PROGRAM bash)
if(BASH_PROGRAM)
  add_test(NAME ci_setup_script
           COMMAND ${BASH_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/setup_test.sh ${CMAKE_SOURCE_DIR}/.ci/setup)
endif()
