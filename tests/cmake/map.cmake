# The map: the commands the window sends to the page, the fill-in of
# locations from neighbours, and the page itself in a headless browser.
pf_add_test(map_command_test
  SOURCES map_command_test.cpp
  LIBS pf_pure
  LABELS pure)
