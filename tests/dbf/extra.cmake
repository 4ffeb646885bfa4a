# The engine's own tests as a separate binary, built only on request, so the
# engine can be tested while other folders are half-way through a change.
# (They also run in vortan_tests.)
file(GLOB VORTAN_DBF_UNIT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/dbf/*_test.cc ${CMAKE_CURRENT_SOURCE_DIR}/platform/file_system_test.cc)
add_executable(vortan_dbf_unit EXCLUDE_FROM_ALL ${VORTAN_DBF_UNIT_SOURCES})
target_link_libraries(vortan_dbf_unit PRIVATE vortan_dbf vortan_platform_memory vortan_platform
  GTest::gtest GTest::gtest_main)

# Two processes and their region locks: the binary re-runs itself as the
# other workstation, so it needs its own main.
add_executable(vortan_lock_test ${CMAKE_CURRENT_SOURCE_DIR}/dbf/lock_process_main.cc)
target_link_libraries(vortan_lock_test PRIVATE vortan_dbf vortan_platform GTest::gtest)
add_test(NAME vortan_lock_test COMMAND vortan_lock_test)
