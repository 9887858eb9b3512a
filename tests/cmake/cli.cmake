# pathfinch-cli against the real engine and lookups, in the client
# namespace of the bed of four routers with public hops (workflow_bed.sh).
add_executable(cli_netns_test cli_netns_test.cpp)
target_link_libraries(cli_netns_test PRIVATE pf_pure pf_test_http pf_test_whois pf_test_geo
  GTest::gtest GTest::gtest_main)
set_target_properties(cli_netns_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(cli_netns_test testbed_helper pathfinch-cli)
target_compile_definitions(cli_netns_test PRIVATE PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")
add_test(NAME cli_netns_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:cli_netns_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(cli_netns_test PROPERTIES LABELS netns TIMEOUT 300)
