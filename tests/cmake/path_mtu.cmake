# The path MTU search on simulated paths.
pf_add_test(mtu_search_test
  SOURCES mtu_search_test.cpp
  LIBS pf_pure
  LABELS pure)
