# The trace engine against real kernels in network namespaces.
add_executable(testbed_helper ${CMAKE_CURRENT_SOURCE_DIR}/testbed_helper.cpp)
set_target_properties(testbed_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Gives a test target the test bed: tests/testbed.h with its script and
# helper (the window and benchmark tests use it too).
function(pf_use_testbed target)
  add_dependencies(${target} testbed_helper)
  target_compile_definitions(${target} PRIVATE
    PF_TESTBED_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/testbed.sh"
    PF_TESTBED_HELPER="$<TARGET_FILE:testbed_helper>")
endfunction()

pf_add_test(engine_netns_test
  SOURCES engine_netns_test.cpp engine_client_test.cpp unreachable_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(engine_netns_test)
add_dependencies(engine_netns_test pathfinch-cli)
target_compile_definitions(engine_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")
set_tests_properties(engine_netns_test PROPERTIES TIMEOUT 600)

# pathfinch-cli's rounds in the bed: loss at the routers' default ICMP
# rate limit, a route change mid-run, and loss and times against tcpdump
# on the client's link while routers drop probes and answers.
pf_add_test(rounds_netns_test
  SOURCES rounds_netns_test.cpp rounds_wire_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(rounds_netns_test)
add_dependencies(rounds_netns_test pathfinch-cli)
target_compile_definitions(rounds_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# IPv6 traces through pathfinch-cli in a bed whose links carry IPv6: hops,
# answers and times against tcpdump on the client's link, and a name with an
# IPv4 address still traced over IPv4.
pf_add_test(ipv6_netns_test
  SOURCES ipv6_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(ipv6_netns_test)
add_dependencies(ipv6_netns_test pathfinch-cli)
target_compile_definitions(ipv6_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")
set_tests_properties(ipv6_netns_test PROPERTIES TIMEOUT 300)

# Routers that name the interface a probe came in on, over both families.
pf_add_test(extensions_netns_test
  SOURCES extensions_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(extensions_netns_test)
add_dependencies(extensions_netns_test pathfinch-cli pathfinch-probe)
target_compile_definitions(extensions_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# Resident memory of a session over 100,000 rounds, for scripts/bench.
add_executable(rounds_memory_bench rounds_memory_bench.cpp)
target_link_libraries(rounds_memory_bench PRIVATE pf_pure)
set_target_properties(rounds_memory_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The engine's inbox and the C library's arenas while the event loop stalls
# and catches up (scripted targets; no root, no network).
add_executable(inbox_backlog_bench inbox_backlog_bench.cpp)
target_link_libraries(inbox_backlog_bench PRIVATE pf_engine)
target_include_directories(inbox_backlog_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(inbox_backlog_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The engine's session and lookups through a scripted prober: no root, no
# network.
pf_add_test(engine_session_test
  SOURCES engine_session_test.cpp
  LIBS pf_engine
  LABELS pure)

# Traces of several rounds through the engine and a scripted prober.
pf_add_test(engine_rounds_test
  SOURCES engine_rounds_test.cpp
  LIBS pf_engine
  LABELS pure)

# The inbox while the event loop is behind (scripted targets).
pf_add_test(engine_inbox_test
  SOURCES engine_inbox_test.cpp
  LIBS pf_engine
  LABELS pure)

# The probe helper's pipe: its requests and answers, and the helper on a
# pipe refusing malformed requests.
pf_add_test(probe_protocol_test
  SOURCES probe_protocol_test.cpp
  LIBS pf_pure
  LABELS pure)
add_dependencies(probe_protocol_test pathfinch-probe)
target_compile_definitions(probe_protocol_test PRIVATE
  PF_PROBE_HELPER="$<TARGET_FILE:pathfinch-probe>")

# pathfinch-cli --port in a bed whose destination listens only on 443: the
# probes and the SYN-ACK against tcpdump on the client's link, and bad ports
# refused before anything is sent.
pf_add_test(port_netns_test
  SOURCES port_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(port_netns_test)
add_dependencies(port_netns_test pathfinch-cli pathfinch-probe)
target_compile_definitions(port_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")
set_tests_properties(port_netns_test PROPERTIES TIMEOUT 300)

# Findings of pathfinch-cli in the bed: a router filtering the port, a
# closed port, and a router limiting its own answers over rounds.
pf_add_test(findings_netns_test
  SOURCES findings_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(findings_netns_test)
add_dependencies(findings_netns_test pathfinch-cli)
target_compile_definitions(findings_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# A transparent proxy on a router of the bed: the middlebox found and named,
# the answers' way back, and the traces that must not look like one.
pf_add_test(middlebox_netns_test
  SOURCES middlebox_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(middlebox_netns_test)
add_dependencies(middlebox_netns_test pathfinch-cli)
target_compile_definitions(middlebox_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# The trace file: a trace of rounds saved, read back and replayed as it ran;
# files this program could not have written refused.
pf_add_test(trace_file_test
  SOURCES trace_file_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp ${CMAKE_SOURCE_DIR}/src/cli_json.cpp ${CMAKE_SOURCE_DIR}/src/cli_rounds.cpp
  LIBS pf_engine
  LABELS pure)

# Alert rules and when they are told.
pf_add_test(alert_rules_test
  SOURCES alert_rules_test.cpp
  LIBS pf_pure
  LABELS pure)

# A lossy trace of rounds saved, reopened and alerted on in the bed.
pf_add_test(keep_netns_test
  SOURCES keep_netns_test.cpp
  LABELS netns)
pf_use_testbed(keep_netns_test)
add_dependencies(keep_netns_test pathfinch-cli)
target_compile_definitions(keep_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

# pathfinch-cli's options around saved traces and alerts.
pf_add_test(cli_options_test
  SOURCES cli_options_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_options.cpp
  LIBS pf_pure
  LABELS pure)
