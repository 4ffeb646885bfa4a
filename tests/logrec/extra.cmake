# Several processes appending to one log through the storage operations
# (make stress runs it at full size, with and without /N); a short run in
# network mode is part of the tests.
add_executable(vortan_stress_driver ${CMAKE_CURRENT_LIST_DIR}/stress_driver.cc)
target_link_libraries(vortan_stress_driver PRIVATE vortan_screens vortan_logrec vortan_platform_memory vortan_platform)
add_test(NAME logrec_stress_network COMMAND vortan_stress_driver --network --procs 4 --records 50)
set_tests_properties(logrec_stress_network PROPERTIES TIMEOUT 300)
