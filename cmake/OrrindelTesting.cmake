option(ORN_UNITY_TESTS "Compile each test executable's sources as one unit: a clean build is much quicker, a rebuild after editing one test file compiles its neighbours too" ON)
option(ORN_TESTS_IN_SHARDS "Register each test executable with CTest as a few shards (GoogleTest's GTEST_TOTAL_SHARDS) rather than each test on its own: every test still runs, in far fewer processes, which under the sanitizers cost a tenth of a second each to start" OFF)

# orn_add_test(NAME SOURCES ... [LIBS ...] [PREFIX TEXT] [COST N] [SHARDS N] [CONCURRENCY]): one
# GoogleTest executable, registered with CTest: each test on its own (its name preceded by PREFIX,
# for executables that share their test names), or with ORN_TESTS_IN_SHARDS as SHARDS processes (2
# by default) that each run every SHARDS-th test. COST, for executables of long tests, makes CTest
# start them first in a fresh build, which has no measured costs yet. CONCURRENCY marks a test whose code runs on several threads: it carries the CTest label
# "concurrency", and the target concurrency_tests builds every such test (the ThreadSanitizer run
# builds and runs those alone).
if(NOT TARGET concurrency_tests)
  add_custom_target(concurrency_tests)
endif()

function(orn_add_test name)
  cmake_parse_arguments(ARG "CONCURRENCY" "PREFIX;COST;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 2)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # GoogleTest's and nlohmann/json's headers, and the templates every test instantiates from them,
  # cost more than most test files themselves: compiled as one unit, an executable pays for them
  # once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ORN_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 0)
  orn_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(labels "")
  if(ARG_CONCURRENCY)
    set(labels concurrency)
    add_dependencies(concurrency_tests ${name})
  endif()
  if(NOT ORN_TESTS_IN_SHARDS)
    gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                         COST ${ARG_COST} LABELS "${labels}")
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_shard${shard} COMMAND ${name})
    set_tests_properties(${name}_shard${shard} PROPERTIES
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
                         TIMEOUT 1200 COST ${ARG_COST} LABELS "${labels}")
  endforeach()
endfunction()
