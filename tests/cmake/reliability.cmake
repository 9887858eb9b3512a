# Reliability and security: hostile text from the network, faults in the
# test bed, load on the client's link and running without root. The fuzz
# targets and their replays are in cmake/fuzz.cmake.

pf_add_test(hostile_text_test
  SOURCES hostile_text_test.cpp
  LIBS pf_pure
  LABELS pure)

# Unrelated frames at a fixed rate, bounded in count and time, for the load
# tests; run only inside test-bed namespaces.
add_executable(frame_flood ${CMAKE_CURRENT_SOURCE_DIR}/frame_flood.cpp)
set_target_properties(frame_flood PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Faults and load against the engine and pathfinch-cli in test beds.
pf_add_test(reliability_netns_test
  SOURCES reliability_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(reliability_netns_test)
add_dependencies(reliability_netns_test pathfinch-cli frame_flood)
target_compile_definitions(reliability_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>"
  PF_FRAME_FLOOD="$<TARGET_FILE:frame_flood>")
set_tests_properties(reliability_netns_test PROPERTIES TIMEOUT 900)
