# Watching every branch of a multipath path over rounds: the plan of flows
# and probes, the figures per branch and their findings.
pf_add_test(branch_watch_test
  SOURCES branch_plan_test.cpp branch_figures_test.cpp
  LIBS pf_pure
  LABELS pure)
