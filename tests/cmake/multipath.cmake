# Flows that take different branches of equal-cost paths: the per-flow
# model and its outputs, and pathfinch-cli in the --ecmp bed.
pf_add_test(flow_routes_test
  SOURCES flow_routes_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp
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
  SOURCES probe_schedule_test.cpp
  LIBS pf_pure
  LABELS pure)
