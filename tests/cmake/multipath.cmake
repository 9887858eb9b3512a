# Flows that take different branches of equal-cost paths: the per-flow
# model and its outputs, and pathfinch-cli in the --ecmp bed.
pf_add_test(flow_routes_test
  SOURCES flow_routes_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp ${CMAKE_SOURCE_DIR}/src/cli_json.cpp
          ${CMAKE_SOURCE_DIR}/src/cli_rounds.cpp
  LIBS pf_pure
  LABELS pure)

pf_add_test(multipath_netns_test
  SOURCES multipath_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(multipath_netns_test)
add_dependencies(multipath_netns_test pathfinch-cli)
target_compile_definitions(multipath_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# What a trace of several rounds sends next, on tables of clock readings.
pf_add_test(probe_schedule_test
  SOURCES probe_schedule_test.cpp probe_pacer_test.cpp probe_ledger_test.cpp
    probe_list_test.cpp measurement_strategy_test.cpp
  LIBS pf_pure
  LABELS pure)

# The window on the bed of equal-cost paths: a split hop's row, details and
# export.
add_executable(multipath_window_test multipath_window_test.cpp)
target_link_libraries(multipath_window_test PRIVATE pf_test_gui pf_test_picture GTest::gtest)
set_target_properties(multipath_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(multipath_window_test testbed_helper)
add_test(NAME multipath_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --ecmp
          $<TARGET_FILE:multipath_window_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(multipath_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# Watching branches end to end on the --ecmp bed with a lossy branch.
pf_add_test(branch_watch_netns_test
  SOURCES branch_watch_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(branch_watch_netns_test)
add_dependencies(branch_watch_netns_test pathfinch-cli pathfinch-probe)
target_compile_definitions(branch_watch_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>"
  PF_PROBE_HELPER="$<TARGET_FILE:pathfinch-probe>")
