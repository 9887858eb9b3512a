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

# The window under hostile map text, 200 starts and stops, a silent
# public-address service, a destination that refuses the probes and a lost
# capture device, in the window test bed (tests/workflow_bed.sh).
if(TARGET pf_test_gui)
  add_executable(reliability_window_test reliability_window_test.cpp)
  target_link_libraries(reliability_window_test PRIVATE pf_test_gui pf_test_http pf_test_whois
    pf_test_picture GTest::gtest)
  set_target_properties(reliability_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(reliability_window_test testbed_helper)
  add_test(NAME reliability_window_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:reliability_window_test>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(reliability_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 300)
endif()

# The window and pathfinch-cli run by an ordinary user that the test
# creates, without and with file capabilities (tests/privileges_test.sh).
if(TARGET pf_test_gui)
  add_executable(privileges_window_test privileges_window_test.cpp)
  target_link_libraries(privileges_window_test PRIVATE pf_test_gui GTest::gtest)
  set_target_properties(privileges_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(privileges_window_test testbed_helper pathfinch-cli pathfinch-probe)
  add_test(NAME privileges_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/privileges_test.sh ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(privileges_test PROPERTIES LABELS "gui;netns" TIMEOUT 300)
endif()

# Whole whois lookups against registry servers that flood, cut or stall.
pf_add_test(whois_faults_test
  SOURCES whois_faults_test.cpp
  LIBS pf_platform pf_test_whois
  LABELS netns
  NETNS --host whois.iana.org=127.0.0.2 --host whois.ripe.net=127.0.0.3)
