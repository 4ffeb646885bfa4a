# End-to-end tests: the real program in tmux at 80 x 25, keys typed with
# send-keys, the screen read with capture-pane, the clock fixed by faketime;
# the terminal modes also on a bare pty, every byte the program sends read.
find_program(TMUX_PROGRAM tmux)
find_package(Python3 COMPONENTS Interpreter)
if(TMUX_PROGRAM AND Python3_FOUND AND TARGET vortan AND TARGET vortan-tool)
  foreach(suite e2e_terminal:e2e_test e2e_terminal_modes:terminal_modes_test e2e_server_log:server_log_test)
    string(REPLACE ":" ";" parts ${suite})
    list(GET parts 0 name)
    list(GET parts 1 script)
    add_test(NAME ${name}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/${script}.py
                     --vortan $<TARGET_FILE:vortan> --tool $<TARGET_FILE:vortan-tool>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
