# The tests' own PostgreSQL server: started once before the tests that use
# it (every test of the in-process binary requires the fixture) and
# stopped after the last, in the folder tests/CMakeLists.txt names.
add_test(NAME tests_pg_server_start
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test_server.sh start ${VORTAN_PG_TEST_FOLDER})
set_tests_properties(tests_pg_server_start PROPERTIES FIXTURES_SETUP vortan_pg TIMEOUT 120)
add_test(NAME tests_pg_server_stop
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test_server.sh stop ${VORTAN_PG_TEST_FOLDER})
set_tests_properties(tests_pg_server_stop PROPERTIES FIXTURES_CLEANUP vortan_pg)
# The tests set up their databases and look at the rows through libpq.
target_link_libraries(vortan_tests PRIVATE PkgConfig::LIBPQ)
# The reading commands against a real hot standby of a primary, both
# started and stopped by the test itself.
if(TARGET vortan-tool)
  add_test(NAME tools_pg_standby
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/standby_test.sh $<TARGET_FILE:vortan-tool>)
  set_tests_properties(tools_pg_standby PROPERTIES TIMEOUT 120)
endif()
