# The path MTU search on simulated paths.
pf_add_test(mtu_search_test
  SOURCES mtu_search_test.cpp
  LIBS pf_pure
  LABELS pure)

# pathfinch-cli --mtu in a bed with a narrow link, said or silent.
pf_add_test(path_mtu_netns_test
  SOURCES path_mtu_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(path_mtu_netns_test)
add_dependencies(path_mtu_netns_test pathfinch-cli pathfinch-probe)
target_compile_definitions(path_mtu_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# Probes grown to a size, as they leave.
pf_add_test(probe_sized_test
  SOURCES probe_sized_test.cpp
  LIBS pf_pure
  LABELS pure)

# The window's Find Path MTU on the workflow bed with a narrow link.
add_executable(path_mtu_window_test path_mtu_window_test.cpp)
target_link_libraries(path_mtu_window_test PRIVATE pf_test_gui GTest::gtest)
set_target_properties(path_mtu_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(path_mtu_window_test testbed_helper)
add_test(NAME path_mtu_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --narrow-link
          $<TARGET_FILE:path_mtu_window_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(path_mtu_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)
