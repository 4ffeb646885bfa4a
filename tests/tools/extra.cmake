# vortan-tool run as a program: CSV and JSON read back with Python's csv and
# json modules, and several processes adding under the network locks.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET vortan-tool)
  foreach(suite RoundTrip ConcurrentAdds ReadOnlyLog)
    add_test(NAME tools_script_${suite}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tool_script_test.py
                     $<TARGET_FILE:vortan-tool> ${suite})
    set_tests_properties(tools_script_${suite} PROPERTIES TIMEOUT 300)
  endforeach()
endif()

# The bash completion, with the bash-completion helpers stubbed.
find_program(BASH_PROGRAM bash)
if(BASH_PROGRAM)
  add_test(NAME tools_bash_completion
           COMMAND ${BASH_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh
                   ${CMAKE_SOURCE_DIR}/tools/vortan-tool.bash-completion)
endif()

# Installation into a scratch prefix.
if(TARGET vortan AND TARGET vortan-tool)
  add_test(NAME tools_install
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test
                   -P ${CMAKE_CURRENT_LIST_DIR}/install_test.cmake)
endif()
