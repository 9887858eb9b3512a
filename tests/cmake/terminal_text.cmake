# Text from the network on its way to a terminal and to the window; the
# console's table and JSON document are built from cli_output.cpp directly.
pf_add_test(terminal_text_test
  SOURCES terminal_text_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp
  LIBS pf_pure
  LABELS pure)
