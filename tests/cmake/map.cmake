# The map: the commands the window sends to the page, the fill-in of
# locations from neighbours, and the page itself in a headless browser.
pf_add_test(map_command_test
  SOURCES map_command_test.cpp
  LIBS pf_pure
  LABELS pure)
pf_add_test(paths_command_test
  SOURCES paths_command_test.cpp
  LIBS pf_pure
  LABELS pure)
pf_add_test(latency_command_test
  SOURCES latency_command_test.cpp statistics_report_test.cpp
  LIBS pf_pure
  LABELS pure)

# The page in headless Chromium (Debian's chromium, playwright-core from
# npm); no display or privileges needed. Leaves test-artifacts/map-page.png.
find_program(PATHFINCH_NODE node)
if(PATHFINCH_NODE)
  add_test(NAME map_page_test
    COMMAND ${PATHFINCH_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/map_page_test.js ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(map_page_test PROPERTIES LABELS "pure;browser" TIMEOUT 120)
  # The Latency page the same way; leaves test-artifacts/latency-page.png.
  add_test(NAME latency_page_test
    COMMAND ${PATHFINCH_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/latency_page_test.js ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(latency_page_test PROPERTIES LABELS "pure;browser" TIMEOUT 120)
  # The Paths page the same way; leaves test-artifacts/paths-page.png.
  add_test(NAME paths_page_test
    COMMAND ${PATHFINCH_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/paths_page_test.js ${CMAKE_BINARY_DIR}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(paths_page_test PROPERTIES LABELS "pure;browser" TIMEOUT 120)
else()
  message(WARNING "node not found: map_page_test is not registered")
endif()

# The bridge in the real window under a display: commands sent before the
# page loaded, repeated nodes, clear; leaves test-artifacts/map-window.png.
# The window asks for its public address while it is built, so the test runs
# in a namespace without routes.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(pf_test_picture STATIC ${CMAKE_CURRENT_SOURCE_DIR}/window_picture.cpp)
target_include_directories(pf_test_picture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pf_test_picture PUBLIC wx_gui PkgConfig::GTK3)

if(TARGET pf_test_gui)
  pf_add_test(map_window_test
    SOURCES map_window_test.cpp
    LIBS pf_test_gui pf_test_picture pf_pure
    LABELS gui netns
    NETNS)
endif()
