# Several targets in one trace: the plan of each round (pure).
pf_add_test(target_schedule_test
  SOURCES target_schedule_test.cpp
  LIBS pf_pure
  LABELS pure)

# pathfinch-cli with several targets in a bed at the routers' default ICMP
# rate limit.
pf_add_test(targets_netns_test
  SOURCES targets_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(targets_netns_test)
add_dependencies(targets_netns_test pathfinch-cli pathfinch-probe)
target_compile_definitions(targets_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>"
  PF_PROBE_HELPER="$<TARGET_FILE:pathfinch-probe>")
pf_uses_std_regex(targets_netns_test)

# A list of targets with duplicates, this machine's address and one of the
# other family; targets and hops not probed yet.
pf_add_test(target_list_netns_test
  SOURCES target_list_netns_test.cpp
  LIBS pf_engine
  LABELS netns)
pf_use_testbed(target_list_netns_test)
add_dependencies(target_list_netns_test pathfinch-cli)
target_compile_definitions(target_list_netns_test PRIVATE
  PF_CLI_PATH="$<TARGET_FILE:pathfinch-cli>")
