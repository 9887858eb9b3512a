# The map: the commands the window sends to the page, the fill-in of
# locations from neighbours, and the page itself in a headless browser.
pf_add_test(map_command_test
  SOURCES map_command_test.cpp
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
else()
  message(WARNING "node not found: map_page_test is not registered")
endif()
