# The trace engine against real kernels in network namespaces.
add_executable(testbed_helper ${CMAKE_CURRENT_SOURCE_DIR}/testbed_helper.cpp)
set_target_properties(testbed_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
