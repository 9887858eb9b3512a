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
