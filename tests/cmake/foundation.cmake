# Application shell, main window, dialogs and the public-address fetch.

add_library(pf_test_http STATIC ${CMAKE_CURRENT_SOURCE_DIR}/http_test_server.cpp)
target_include_directories(pf_test_http PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pf_test_http PUBLIC Threads::Threads)

pf_add_test(public_address_test
  SOURCES public_address_test.cpp
  LIBS pf_platform pf_test_http
  LABELS pure)

# Window tests start the toolkit in gui_test_main.cpp and run under a display.
add_library(pf_test_gui OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/gui_test_main.cpp)
target_include_directories(pf_test_gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# It fails a test on any warning the toolkit logs (GLib's log writer).
pkg_check_modules(GLIB_TEST REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(pf_test_gui PUBLIC pf_gui GTest::gtest PkgConfig::GLIB_TEST)

# The window fetches its public address while it is built: once with the
# service's name pointing at this test's own server in a namespace, once in
# a namespace without any route.
pf_add_test(main_window_test
  SOURCES main_window_test.cpp
  LIBS pf_test_gui pf_test_http
  LABELS gui netns
  NETNS --addr 198.51.100.80/24 --host api.ipify.org=198.51.100.80
  ENV PATHFINCH_TEST_HTTP_ADDR=198.51.100.80)
# It reads the settings WebKit made the window's views with.
pkg_check_modules(WEBKIT_TEST REQUIRED IMPORTED_TARGET webkit2gtk-4.0)
target_link_libraries(main_window_test PRIVATE PkgConfig::WEBKIT_TEST)
pf_add_test_run(main_window_offline_test
  TARGET main_window_test
  LABELS gui netns
  NETNS
  ARGS --gtest_filter=main_window.log_starts_with_public_address_and_program_place:main_window.starts_as_the_program_does)

# The dialogs need no network, but a link click starts "the browser": the
# test replaces it, and the namespace keeps anything else on this machine.
# The About page shows the version.
pf_add_test(dialogs_test
  SOURCES dialogs_test.cpp
  LIBS pf_test_gui
  LABELS gui netns
  NETNS)
target_compile_definitions(dialogs_test PRIVATE PATHFINCH_VERSION="${PROJECT_VERSION}")

# File > Open Trace, Compare With and Save Trace with saved trace files.
pf_add_test(trace_files_window_test
  SOURCES trace_files_window_test.cpp
  LIBS pf_test_gui
  LABELS gui netns
  NETNS)
target_compile_definitions(trace_files_window_test PRIVATE
  PF_SAVED_TRACE="${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/trace_file/bed_rounds")
