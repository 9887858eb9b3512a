# pathfinch-cli against the real engine and lookups, in the client
# namespace of the bed of four routers with public hops (workflow_bed.sh).
add_executable(cli_netns_test cli_netns_test.cpp)
target_link_libraries(cli_netns_test PRIVATE pf_pure pf_test_http pf_test_whois pf_test_geo
  GTest::gtest GTest::gtest_main)
set_target_properties(cli_netns_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
pf_uses_std_regex(cli_netns_test)
add_dependencies(cli_netns_test testbed_helper pathfinch-cli pathfinch-probe)
target_compile_definitions(cli_netns_test PRIVATE PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>"
  PF_PROBE_HELPER="$<TARGET_FILE:pathfinch-probe>")
add_test(NAME cli_netns_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:cli_netns_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(cli_netns_test PROPERTIES LABELS netns TIMEOUT 300)

# The reply matcher's cost per rejected frame, for scripts/bench.
add_executable(reject_cost_bench reject_cost_bench.cpp)
target_link_libraries(reject_cost_bench PRIVATE pf_pure PkgConfig::PCAP)
set_target_properties(reject_cost_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The window's start-up of a trace, for scripts/bench.
add_executable(startup_bench startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE pf_gui)
set_target_properties(startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(startup_bench pathfinch_data)

# The window's memory in all its processes while it traces in rounds, for
# scripts/bench.
add_executable(window_memory_bench window_memory_bench.cpp)
target_link_libraries(window_memory_bench PRIVATE pf_gui)
set_target_properties(window_memory_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(window_memory_bench pathfinch_data)

# One quick round of scripts/bench, so that the benchmark keeps working; it
# checks that every tool ran and was understood, not how fast anything was.
# Not in sanitizer builds: callgrind cannot run a sanitized program.
if(NOT PATHFINCH_SANITIZERS)
  add_test(NAME bench_quick
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/bench --quick --build ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(bench_quick PROPERTIES LABELS netns TIMEOUT 900)
endif()

# The JSON of several targets, written one trace at a time.
pf_add_test(targets_json_test
  SOURCES targets_json_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp ${CMAKE_SOURCE_DIR}/src/cli_json.cpp ${CMAKE_SOURCE_DIR}/src/cli_rounds.cpp
  LIBS pf_pure
  LABELS pure)
