# Tracing from the window: the texts it makes, and the window driven under
# a display against real traces in a namespace test bed.
pf_add_test(workflow_texts_test
  SOURCES csv_export_test.cpp node_text_test.cpp location_cell_test.cpp
  LIBS pf_pure
  LABELS pure)

# The window against the real engine, in the client namespace of a bed of
# four routers (tests/workflow_bed.sh, on tests/testbed.sh).
add_executable(workflow_window_test workflow_window_test.cpp)
target_link_libraries(workflow_window_test PRIVATE pf_test_gui pf_test_http pf_test_whois
  pf_test_geo pf_test_picture GTest::gtest)
set_target_properties(workflow_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
pf_uses_std_regex(workflow_window_test)
add_dependencies(workflow_window_test testbed_helper)
add_test(NAME workflow_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:workflow_window_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(workflow_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# The same bed with routers that name the interface a probe came in on: the
# rows as ever, and the Interface column and node details.
add_test(NAME workflow_window_interfaces_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --icmp-extensions
          $<TARGET_FILE:workflow_window_test>
          --gtest_filter=workflow_window.trace_fills_the_rows:workflow_window.details_and_whois_windows_show_the_row_records:workflow_window.interface_column_names_each_router
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(workflow_window_interfaces_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)
# The window where router 3 of the bed runs a transparent proxy: the row
# that names the middlebox, its finding and node details, the export.
add_executable(middlebox_window_test middlebox_window_test.cpp)
target_link_libraries(middlebox_window_test PRIVATE pf_test_gui GTest::gtest)
set_target_properties(middlebox_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(middlebox_window_test testbed_helper)
add_test(NAME middlebox_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --proxy
          $<TARGET_FILE:middlebox_window_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(middlebox_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# A repeating trace in the window on the same bed: statistics columns, the
# Latency page, Export Statistics; leaves test-artifacts/repeat-trace.png and
# latency-window.png.
add_executable(repeat_window_test repeat_window_test.cpp)
target_link_libraries(repeat_window_test PRIVATE pf_test_gui pf_test_picture GTest::gtest)
set_target_properties(repeat_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(repeat_window_test testbed_helper)
add_test(NAME repeat_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:repeat_window_test>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(repeat_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# The trace and its rows with the client behind a tunnel (a TUN device).
add_test(NAME workflow_window_tunnel_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --tun
          $<TARGET_FILE:workflow_window_test>
          --gtest_filter=workflow_window.trace_fills_the_rows:workflow_window.both_reply_columns_fill
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(workflow_window_tunnel_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# An IPv6 trace in the window (an AAAA-only name), then an IPv4 one; leaves
# test-artifacts/ipv6-trace.png.
add_executable(ipv6_window_test ipv6_window_test.cpp)
target_link_libraries(ipv6_window_test PRIVATE pf_test_gui pf_test_http pf_test_picture
  GTest::gtest)
set_target_properties(ipv6_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(ipv6_window_test testbed_helper)
add_test(NAME ipv6_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --ipv6
          $<TARGET_FILE:ipv6_window_test> --gtest_filter=ipv6_window.an_aaaa_only_name_traces_over_ipv6
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(ipv6_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# The window on a client without IPv4: ready at once, the public address
# asked over IPv6, the AAAA-only name traced.
add_test(NAME ipv6_only_window_test
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR} --ipv6-only
          $<TARGET_FILE:ipv6_window_test> --gtest_filter=ipv6_window.opens_ready_without_ipv4
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(ipv6_only_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 180)

# The window's pictures for the README, made by scripts/screenshots on the
# beds of workflow_bed.sh (not a test: it only saves what it sees).
add_executable(window_screenshots window_screenshots.cpp)
target_link_libraries(window_screenshots PRIVATE pf_test_gui pf_test_http pf_test_whois
  pf_test_geo pf_test_picture GTest::gtest)
set_target_properties(window_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(window_screenshots testbed_helper)
