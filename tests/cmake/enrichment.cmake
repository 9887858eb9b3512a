# Hop enrichment: private ranges, whois text and owner, city databases, the
# whois client and the lookup thread.

add_library(pf_test_geo STATIC ${CMAKE_CURRENT_SOURCE_DIR}/geo_fixture_writer.cpp)
target_include_directories(pf_test_geo PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(pf_test_whois STATIC ${CMAKE_CURRENT_SOURCE_DIR}/whois_test_server.cpp)
target_include_directories(pf_test_whois PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pf_test_whois PUBLIC Threads::Threads)

pf_add_test(private_range_test SOURCES private_range_test.cpp LIBS pf_pure LABELS pure)
pf_add_test(whois_text_test SOURCES whois_text_test.cpp LIBS pf_pure LABELS pure)
pf_add_test(owner_test SOURCES owner_test.cpp LIBS pf_pure LABELS pure)
pf_add_test(geo_db_test SOURCES geo_db_test.cpp LIBS pf_platform pf_test_geo LABELS pure)

# Whois servers listen on loopback addresses of the test's own namespace;
# the hosts file points the root server's and two registries' names at them.
set(_whois_hosts
  --host whois.iana.org=127.0.0.2
  --host whois.ripe.net=127.0.0.3
  --host whois.arin.net=127.0.0.4
  --host whois.unreachable.test=127.0.0.5)

pf_add_test(whois_socket_test
  SOURCES whois_socket_test.cpp
  LIBS pf_platform pf_test_whois
  LABELS netns
  NETNS ${_whois_hosts})

pf_add_test(lookup_thread_test
  SOURCES lookup_thread_test.cpp
  LIBS pf_engine pf_test_whois pf_test_geo
  LABELS netns
  NETNS ${_whois_hosts}
        --host core1.transit.test=193.0.6.139
        --host core6.transit.test=2001:67c:2e8:22::c100:68b
        --host city-host.test=81.2.69.142)

# AS numbers: the CSV loader and the table's search on a fixture of our own,
# the table file beside the program and the AS of a session's hops.
pf_add_test(as_numbers_test SOURCES as_numbers_test.cpp LIBS pf_platform LABELS pure)
if(TARGET pathfinch_asn_table)
  add_dependencies(as_numbers_test pathfinch_asn_table)
endif()

# The cost of an AS lookup, for scripts/bench.
add_executable(asn_lookup_bench asn_lookup_bench.cpp)
target_link_libraries(asn_lookup_bench PRIVATE pf_platform)
set_target_properties(asn_lookup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The cost of a city lookup, for docs/benchmarks.md.
add_executable(geo_lookup_bench geo_lookup_bench.cpp)
target_link_libraries(geo_lookup_bench PRIVATE pf_platform pf_test_geo)
set_target_properties(geo_lookup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
