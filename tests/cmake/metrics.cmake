# pathfinch-cli --metrics: the exposition text, the listen address and the
# metrics of sessions fed round by round (pure).
pf_add_test(prometheus_text_test
  SOURCES prometheus_text_test.cpp
  LIBS pf_pure
  LABELS pure)

# pathfinch-cli --metrics scraped by a real Prometheus in a bed whose first
# router drops every other probe it forwards; promtool checks the page; and
# scraped over plain HTTP and over TLS with basic authentication through a
# crowd of idle, slow and hostile clients (metrics_clients.py).
pf_add_test(metrics_netns_test
  SOURCES metrics_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(metrics_netns_test)
add_dependencies(metrics_netns_test pathfinch-cli)
target_compile_definitions(metrics_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>"
  PF_METRICS_CLIENTS="${CMAKE_CURRENT_SOURCE_DIR}/metrics_clients.py")
set_tests_properties(metrics_netns_test PROPERTIES TIMEOUT 300)

# The web configuration file and the rules for the server's connections
# (pure).
pf_add_test(metrics_server_rules_test
  SOURCES web_config_test.cpp metrics_guard_test.cpp
  LIBS pf_metrics
  LABELS pure)
