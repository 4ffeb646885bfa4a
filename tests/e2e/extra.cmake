# End-to-end tests: the real program in tmux at 80 x 25, keys typed with
# send-keys, the screen read with capture-pane, the clock fixed by faketime.
find_program(TMUX_PROGRAM tmux)
find_package(Python3 COMPONENTS Interpreter)
if(TMUX_PROGRAM AND Python3_FOUND AND TARGET vortan AND TARGET vortan-tool)
  add_test(NAME e2e_terminal
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py
                   --vortan $<TARGET_FILE:vortan> --tool $<TARGET_FILE:vortan-tool>)
  set_tests_properties(e2e_terminal PROPERTIES TIMEOUT 600)
endif()
