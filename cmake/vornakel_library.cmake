# One static library per top-level folder. Sources are every .cpp below the folder except
# tests/, fuzz/ and main.cpp; the folder's tests/*.cpp form one GoogleTest binary named
# <library>_tests. With ASAN_TESTS the same sources are built once more, instrumented with
# AddressSanitizer and UBSan, as <library>_asan_tests: that binary runs the bad-input tests.
# SERIAL_TESTS runs the library's tests alone, for libraries whose rules measure wall-clock time
# (a loaded machine would otherwise decide them).
function(vornakel_library name)
  cmake_parse_arguments(ARG "ASAN_TESTS;SERIAL_TESTS" "" "DEPS" ${ARGN})
  set(serial FALSE)
  if(ARG_SERIAL_TESTS)
    set(serial TRUE)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(vornakel::${name} ALIAS ${name})

  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE vornakel_allocator ${name} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      VORNAKEL_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
      VORNAKEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})

    if(ARG_ASAN_TESTS AND sources)
      set(san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
      add_executable(${name}_asan_tests ${sources} ${test_sources})
      target_include_directories(${name}_asan_tests PRIVATE ${PROJECT_SOURCE_DIR})
      # At -O1, as AddressSanitizer's guidance has it: the instrumented twin finds the same bad
      # accesses and compiles in two thirds of the time -O2 takes. GCC's flow warnings guess
      # wrong at -O1 under the sanitizers; the -O2 build of the same sources keeps them.
      target_compile_options(${name}_asan_tests PRIVATE -O1 ${san} -Wno-maybe-uninitialized
                             -Wno-stringop-overflow -Wno-array-bounds)
      target_link_options(${name}_asan_tests PRIVATE ${san})
      target_link_libraries(${name}_asan_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_asan_tests PRIVATE
        VORNAKEL_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
        VORNAKEL_BINARY_DIR="${PROJECT_BINARY_DIR}" VORNAKEL_ASAN=1)
      gtest_discover_tests(${name}_asan_tests TEST_PREFIX "asan." DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 600 RUN_SERIAL ${serial})
    endif()
  endif()
endfunction()
include(GoogleTest)
