# vortan-tool run as a program: CSV and JSON read back with Python's csv and
# json modules, and several processes adding under the network locks.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET vortan-tool)
  foreach(suite RoundTrip ConcurrentAdds ConcurrentWriters ReadOnlyLog WrongFiles UndoJournal EditorForm StoreHook)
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
                   ${CMAKE_SOURCE_DIR}/tools/vortan-tool.bash-completion $<TARGET_FILE:vortan-tool>)
endif()

# The zsh completion, with the completion system's helpers stubbed.
find_program(ZSH_PROGRAM zsh)
if(ZSH_PROGRAM AND TARGET vortan-tool)
  add_test(NAME tools_zsh_completion
           COMMAND ${ZSH_PROGRAM} -f ${CMAKE_CURRENT_LIST_DIR}/zsh_completion_test.zsh
                   ${CMAKE_SOURCE_DIR}/tools/vortan-tool.zsh-completion $<TARGET_FILE:vortan-tool>)
endif()

# The fish completion, asked through fish's own complete -C.
find_program(FISH_PROGRAM fish)
if(FISH_PROGRAM AND TARGET vortan-tool)
  add_test(NAME tools_fish_completion
           COMMAND ${FISH_PROGRAM} --no-config ${CMAKE_CURRENT_LIST_DIR}/fish_completion_test.fish
                   ${CMAKE_SOURCE_DIR}/tools/vortan-tool.fish $<TARGET_FILE:vortan-tool>)
endif()

# Installation into a scratch prefix.
if(TARGET vortan AND TARGET vortan-tool)
  add_test(NAME tools_install
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test -DVERSION=${PROJECT_VERSION}
                   -P ${CMAKE_CURRENT_LIST_DIR}/install_test.cmake)
endif()

# export --sqlite read back with Python's sqlite3 module.
if(Python3_FOUND AND TARGET vortan-tool)
  add_test(NAME tools_script_SqliteReadBack
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sqlite_script_test.py
                   $<TARGET_FILE:vortan-tool>)
  set_tests_properties(tools_script_SqliteReadBack PROPERTIES TIMEOUT 300)
endif()

# import --from timewarrior against the real Timewarrior (Debian's
# timewarrior): tracked, exported, imported, and the totals compared.
if(Python3_FOUND AND TARGET vortan-tool)
  add_test(NAME tools_script_TimewarriorImport
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/timewarrior_script_test.py
                   $<TARGET_FILE:vortan-tool>)
  set_tests_properties(tools_script_TimewarriorImport PROPERTIES TIMEOUT 120)
endif()

# export --ical read back with Debian's python3-icalendar, which lives with
# the system's Python (another python3 found first may lack it).
find_program(VORTAN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VORTAN_SYSTEM_PYTHON)
  set(VORTAN_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()
if(VORTAN_SYSTEM_PYTHON AND TARGET vortan-tool)
  add_test(NAME tools_script_IcalReadBack
           COMMAND ${VORTAN_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/ical_script_test.py
                   $<TARGET_FILE:vortan-tool>)
  set_tests_properties(tools_script_IcalReadBack PROPERTIES TIMEOUT 120)
endif()

# report --html in a real browser: headless Chromium's DOM and screenshot.
find_program(CHROMIUM_PROGRAM NAMES chromium chromium-browser)
if(Python3_FOUND AND CHROMIUM_PROGRAM AND TARGET vortan-tool)
  add_test(NAME tools_report_page_in_chromium
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/report_page_test.py
                   $<TARGET_FILE:vortan-tool> ${CHROMIUM_PROGRAM})
  set_tests_properties(tools_report_page_in_chromium PROPERTIES TIMEOUT 300)
endif()

# Every writing command killed at every fourth of its write-family calls
# (the whole loop is make kills), each kill followed by the recovery check.
find_program(STRACE_PROGRAM strace)
if(Python3_FOUND AND STRACE_PROGRAM AND TARGET vortan-tool)
  add_test(NAME tools_kill_loops
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/kills/kill_loops.py
                   $<TARGET_FILE:vortan-tool> --every 4)
  set_tests_properties(tools_kill_loops PROPERTIES TIMEOUT 300)
  # An import into a log on a server of its own, killed at each send.
  add_test(NAME tools_pg_import_kills
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/kills/pg_import_kills.py
                   $<TARGET_FILE:vortan-tool>)
  set_tests_properties(tools_pg_import_kills PROPERTIES TIMEOUT 300)
  # A sample of the commands of several writes on a server log, killed at
  # every third send (the whole loop over every writing command is make
  # kills).
  add_test(NAME tools_pg_kill_loops
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/kills/pg_kill_loops.py
                   $<TARGET_FILE:vortan-tool> --only split join undo stop --every 3)
  set_tests_properties(tools_pg_kill_loops PROPERTIES TIMEOUT 300)
endif()
