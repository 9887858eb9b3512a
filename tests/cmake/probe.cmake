# Probe packets and reply matching: byte tables, captured frames, and the
# burst's checksums checked by tcpdump.
find_program(PF_TCPDUMP_PROGRAM tcpdump PATHS /usr/bin /usr/sbin)
if(NOT PF_TCPDUMP_PROGRAM)
  set(PF_TCPDUMP_PROGRAM tcpdump)
endif()

pf_add_test(probe_test
  SOURCES probe_test.cpp
  LIBS pf_pure
  LABELS pure)
target_compile_definitions(probe_test PRIVATE PF_TCPDUMP="${PF_TCPDUMP_PROGRAM}")

pf_add_test(reply_test
  SOURCES reply_test.cpp reply_rounds_test.cpp reply_link_test.cpp sent_probe_test.cpp
          destination_check_test.cpp unreachable_text_test.cpp
  LIBS pf_pure
  LABELS pure)

# The statistics of a trace of several rounds.
pf_add_test(round_statistics_test
  SOURCES round_statistics_test.cpp
  LIBS pf_pure
  LABELS pure)

# IPv6 probes, answers and neighbour discovery.
pf_add_test(probe6_test
  SOURCES probe6_test.cpp
  LIBS pf_pure
  LABELS pure)

pf_add_test(reply6_test
  SOURCES reply6_test.cpp
  LIBS pf_pure
  LABELS pure)

# UDP probes of both families and the answers to them.
pf_add_test(probe_udp_test
  SOURCES probe_udp_test.cpp
  LIBS pf_pure
  LABELS pure)
target_compile_definitions(probe_udp_test PRIVATE PF_TCPDUMP="${PF_TCPDUMP_PROGRAM}")

# What routers append to their errors: interface and label objects.
pf_add_test(icmp_extensions_test
  SOURCES icmp_extensions_test.cpp
  LIBS pf_pure
  LABELS pure)

pf_add_test(neighbour_discovery_test
  SOURCES neighbour_discovery_test.cpp
  LIBS pf_pure
  LABELS pure)

# Findings in words: a table of trace models.
pf_add_test(findings_test
  SOURCES findings_test.cpp
  LIBS pf_pure
  LABELS pure)
pf_uses_std_regex(findings_test)

# Packet sockets let go after the program has ended.
pf_add_test(socket_release_test
  SOURCES socket_release_test.cpp
  LIBS pf_probe
  LABELS pure)

# UDP probes and their answers through kernel routers in a test bed.
pf_add_test(udp_netns_test
  SOURCES udp_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(udp_netns_test)
add_dependencies(udp_netns_test pathfinch-cli)
target_compile_definitions(udp_netns_test PRIVATE PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")

pf_add_test(frame_destination_test
  SOURCES frame_destination_test.cpp
  LIBS pf_pure
  LABELS pure)
