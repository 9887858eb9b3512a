# Installing: where the programs look for their data files, and the Debian
# package of this build directory, unpacked, checked, run and installed.
pf_add_test(data_dirs_test SOURCES data_dirs_test.cpp LIBS pf_pure LABELS pure)

# The package is made from a build without sanitizers only (build/ in
# scripts/test), from what that build already holds. package_build makes it
# once for the tests that need it (fixture pf_package) and unpacks it into
# package/root; it rebuilds the package only when an installed file changed.
if(NOT PATHFINCH_SANITIZERS)
  set(_package_test ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh)
  add_test(NAME package_build
    COMMAND ${_package_test} build ${CMAKE_BINARY_DIR} ${PATHFINCH_DEB})
  set_tests_properties(package_build PROPERTIES LABELS pure FIXTURES_SETUP pf_package
    TIMEOUT 600)

  add_test(NAME package_contents_test
    COMMAND ${_package_test} contents ${CMAKE_BINARY_DIR} ${PATHFINCH_DEB} ${PROJECT_VERSION})
  set_tests_properties(package_contents_test PROPERTIES LABELS pure
    FIXTURES_REQUIRED pf_package)

  # The unpacked pathfinch-cli traces the bed of workflow_bed.sh and reads
  # its city database from share/pathfinch.
  add_executable(package_cli_test package_cli_test.cpp)
  target_link_libraries(package_cli_test PRIVATE pf_test_geo pf_pure GTest::gtest GTest::gtest_main)
  set_target_properties(package_cli_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(package_cli_test testbed_helper)
  target_compile_definitions(package_cli_test PRIVATE
    PF_PACKAGE_ROOT="${CMAKE_BINARY_DIR}/package/root")
  add_test(NAME package_cli_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/workflow_bed.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:package_cli_test>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(package_cli_test PROPERTIES LABELS netns TIMEOUT 180
    FIXTURES_REQUIRED pf_package)

  # The installed window opens, and finds its pages and the map in
  # share/pathfinch; leaves test-artifacts/installed-map.png.
  add_executable(package_window_test package_window_test.cpp)
  target_link_libraries(package_window_test PRIVATE pf_test_gui pf_test_picture GTest::gtest)
  set_target_properties(package_window_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_compile_definitions(package_window_test PRIVATE PATHFINCH_VERSION="${PROJECT_VERSION}")
  add_test(NAME package_window_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/netns.sh --name package_window_test --
            ${CMAKE_CURRENT_SOURCE_DIR}/package_window_test.sh ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:package_window_test>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(package_window_test PROPERTIES LABELS "gui;netns" TIMEOUT 300
    FIXTURES_REQUIRED pf_package)

  # A real dpkg -i and dpkg --purge in a throw-away mount namespace whose
  # /usr, /etc and /var are overlays: the capabilities come and go, and the
  # purge leaves nothing behind. Needs root, like the namespace tests.
  add_test(NAME package_dpkg_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_dpkg_test.sh ${PATHFINCH_DEB})
  set_tests_properties(package_dpkg_test PROPERTIES LABELS netns TIMEOUT 300
    FIXTURES_REQUIRED pf_package)
endif()
