# Discovery of every equal-cost branch: the stopping rule and the strategy
# on simulated paths.
pf_add_test(discovery_strategy_test
  SOURCES discovery_strategy_test.cpp
  LIBS pf_pure
  LABELS pure)

# Flows on the wire and the matcher's flow of each answer.
pf_add_test(flow_probe_test
  SOURCES flow_probe_test.cpp
  LIBS pf_pure
  LABELS pure)
