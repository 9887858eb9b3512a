# Text from the network on its way to a terminal and to the window; the
# console's table and JSON document are built from cli_output.cpp and cli_json.cpp directly.
pf_add_test(terminal_text_test
  SOURCES terminal_text_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp ${CMAKE_SOURCE_DIR}/src/cli_json.cpp ${CMAKE_SOURCE_DIR}/src/cli_rounds.cpp
  LIBS pf_pure
  LABELS pure)

# Hostile host names and owners through pathfinch-cli in the bed of
# cli_netns_test (defined in cli.cmake, which is read before this file).
target_sources(cli_netns_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cli_hostile_text_test.cpp)
