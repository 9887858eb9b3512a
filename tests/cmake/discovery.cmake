# Discovery of every equal-cost branch: the stopping rule and the strategy
# on simulated paths.
pf_add_test(discovery_strategy_test
  SOURCES discovery_strategy_test.cpp
  LIBS pf_pure
  LABELS pure)
