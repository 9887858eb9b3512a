# Discovery of every equal-cost branch: the stopping rule and the strategy
# on simulated paths.
pf_add_test(discovery_strategy_test
  SOURCES discovery_strategy_test.cpp
  LIBS pf_pure
  LABELS pure)

# Flows on the wire and the matcher's flow of each answer.
pf_add_test(flow_probe_test
  SOURCES flow_probe_test.cpp
  LIBS pf_pure
  LABELS pure)

# pathfinch-cli --multipath in the --ecmp bed, against the bed's truth.
pf_add_test(discovery_netns_test
  SOURCES discovery_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(discovery_netns_test)
add_dependencies(discovery_netns_test pathfinch-cli pathfinch-probe)
target_compile_definitions(discovery_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>"
  PF_PROBE_HELPER="$<TARGET_FILE:pathfinch-probe>")

# The links between neighbouring hops as the flows saw them.
pf_add_test(flow_links_test
  SOURCES flow_links_test.cpp
  LIBS pf_pure
  LABELS pure)

# How often discovery misses a branch of the --ecmp bed, by confidence, over
# many simulated flow hashes (prints a table).
add_executable(discovery_miss_bench discovery_miss_bench.cpp)
target_link_libraries(discovery_miss_bench PRIVATE pf_pure)
set_target_properties(discovery_miss_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
