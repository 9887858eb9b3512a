# pathfinch-cli --metrics: the exposition text, the listen address and the
# metrics of sessions fed round by round (pure).
pf_add_test(prometheus_text_test
  SOURCES prometheus_text_test.cpp
  LIBS pf_pure pf_metrics
  LABELS pure)
