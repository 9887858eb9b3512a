# Fuzz targets. Each target is one source file that defines
# LLVMFuzzerTestOneInput and is built twice:
#   <name>_replay  with tests/fuzz/replay_main.cpp, with any compiler; ctest
#                  replays the target's corpus and its saved crash inputs
#                  (label "pure"), so a past finding stays fixed;
#                  a toolkit assertion aborts either binary (fail_on_assert.cpp);
#   <name>_fuzzer  with libFuzzer, only when PATHFINCH_BUILD_FUZZERS is ON
#                  and the compiler is clang.
# scripts/fuzz builds every <name>_fuzzer in build-fuzz and runs each one.
#
# pf_add_fuzzer(name SOURCE file.cpp [LIBS lib ...]
#               [CORPUS dir] [CRASHES dir])
# CORPUS defaults to tests/fuzz/corpus/<name> (seed inputs, kept in the
# repository), CRASHES to tests/fuzz/crashes/<name> (inputs that once
# crashed the target, added with their fix).
#
# For coverage-guided fuzzing the libraries themselves must be instrumented:
# scripts/fuzz configures with CMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link and
# the address and undefined sanitizers.

set(PF_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
set(PF_LIBFUZZER OFF)
if(PATHFINCH_BUILD_FUZZERS)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(PF_LIBFUZZER ON)
  else()
    message(WARNING "PATHFINCH_BUILD_FUZZERS needs clang (CXX=clang++); "
                    "building only the replay programs")
  endif()
endif()

# Builds every libFuzzer binary; scripts/fuzz builds only this.
add_custom_target(pf_fuzzers)

function(pf_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS;CRASHES" "LIBS" ${ARGN})
  if(NOT F_SOURCE)
    message(FATAL_ERROR "pf_add_fuzzer(${name}): SOURCE is required")
  endif()
  if(NOT F_CORPUS)
    set(F_CORPUS ${PF_FUZZ_DIR}/corpus/${name})
  endif()
  if(NOT F_CRASHES)
    set(F_CRASHES ${PF_FUZZ_DIR}/crashes/${name})
  endif()

  add_executable(${name}_replay ${F_SOURCE} ${PF_FUZZ_DIR}/replay_main.cpp
                 ${PF_FUZZ_DIR}/fail_on_assert.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(pf_fuzzers ${name}_replay)
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS} ${F_CRASHES})
  set_tests_properties(${name}_replay PROPERTIES LABELS "pure")

  if(PF_LIBFUZZER)
    add_executable(${name}_fuzzer ${F_SOURCE} ${PF_FUZZ_DIR}/fail_on_assert.cpp)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_dependencies(pf_fuzzers ${name}_fuzzer)
    # One manifest per fuzzer: the binary and its seed corpus, for scripts/fuzz.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${name}.txt
         CONTENT "$<TARGET_FILE:${name}_fuzzer>\n${F_CORPUS}\n")
  endif()
endfunction()

pf_add_fuzzer(reply SOURCE ${PF_FUZZ_DIR}/reply_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(reply6 SOURCE ${PF_FUZZ_DIR}/reply6_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(whois_referral SOURCE ${PF_FUZZ_DIR}/whois_referral_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(owner SOURCE ${PF_FUZZ_DIR}/owner_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(map_command SOURCE ${PF_FUZZ_DIR}/map_command_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(csv SOURCE ${PF_FUZZ_DIR}/csv_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(terminal_text SOURCE ${PF_FUZZ_DIR}/terminal_text_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(trace_file SOURCE ${PF_FUZZ_DIR}/trace_file_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(probe_request SOURCE ${PF_FUZZ_DIR}/probe_request_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(probe_list_line SOURCE ${PF_FUZZ_DIR}/probe_list_line_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(probe_ledger SOURCE ${PF_FUZZ_DIR}/probe_ledger_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(as_table SOURCE ${PF_FUZZ_DIR}/as_table_fuzzer.cpp LIBS pf_pure)
pf_add_fuzzer(web_config SOURCE ${PF_FUZZ_DIR}/web_config_fuzzer.cpp LIBS pf_metrics)

# The IPv6 matcher's seeds are built from the probes; this writes them again
# (build-fuzz/reply6_seeds tests/fuzz/corpus/reply6) when the probes change.
if(PF_LIBFUZZER)
  add_executable(reply6_seeds ${PF_FUZZ_DIR}/reply6_seeds.cpp)
  target_link_libraries(reply6_seeds PRIVATE pf_pure)
  target_include_directories(reply6_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(reply6_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(pf_fuzzers reply6_seeds)
endif()
