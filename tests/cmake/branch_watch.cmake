# Watching every branch of a multipath path over rounds: the plan of flows
# and probes, the figures per branch and their findings.
pf_add_test(branch_watch_test
  SOURCES branch_plan_test.cpp branch_figures_test.cpp branch_watch_strategy_test.cpp
  LIBS pf_pure
  LABELS pure)

# The outputs of watched branches: JSON, the table, CSV and node details.
pf_add_test(branch_report_test
  SOURCES branch_report_test.cpp ${CMAKE_SOURCE_DIR}/src/cli_output.cpp ${CMAKE_SOURCE_DIR}/src/cli_json.cpp
          ${CMAKE_SOURCE_DIR}/src/cli_rounds.cpp
  LIBS pf_pure
  LABELS pure)

# The --ecmp bed's lossy branch, slow branch and rehash take effect.
add_test(NAME testbed_ecmp_check
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/testbed_ecmp_check.sh $<TARGET_FILE:testbed_helper>)
set_tests_properties(testbed_ecmp_check PROPERTIES LABELS netns)
