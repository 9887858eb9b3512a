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
endif()
