# libFuzzer targets (support/fuzz, asset_validation/fuzz, domain/fuzz), built with Debian's clang in a build
# of their own (cmake/fuzzing) when clang is there, and run by CTest under ASan and UBSan for a
# fixed number of runs on their seed corpus. A longer run by hand, e.g.
#   build/fuzzing/gltf_fuzz -max_total_time=600 /tmp/corpus asset_validation/fuzz/seeds
option(VORNAKEL_FUZZ "Build the libFuzzer targets with clang and let CTest run them" ON)
find_program(VORNAKEL_FUZZ_CXX NAMES clang++-16)
find_program(VORNAKEL_FUZZ_CC NAMES clang-16)
if(NOT VORNAKEL_FUZZ OR NOT VORNAKEL_FUZZ_CXX OR NOT VORNAKEL_FUZZ_CC)
  message(STATUS "libFuzzer targets: off (needs clang-16 and libfuzzer-16-dev)")
  return()
endif()

include(ExternalProject)
set(fuzz_dir ${PROJECT_BINARY_DIR}/fuzzing)
set(fuzz_cmake_args -DCMAKE_CXX_COMPILER=${VORNAKEL_FUZZ_CXX} -DCMAKE_C_COMPILER=${VORNAKEL_FUZZ_CC}
                    -DCMAKE_BUILD_TYPE=Release -DVORNAKEL_SOURCE_DIR=${PROJECT_SOURCE_DIR})
if(CCACHE_PROGRAM)
  list(APPEND fuzz_cmake_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
ExternalProject_Add(fuzz_targets
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/fuzzing
  BINARY_DIR ${fuzz_dir}
  CMAKE_ARGS ${fuzz_cmake_args}
  # The outer build holds one job for this one; the machine's cores are shared.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${fuzz_dir} -j4
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# Seeds that are made rather than stored: media files from the codec libraries and the effect
# archives of the effect tests (the large ones only slow the mutations down).
set(seeds ${PROJECT_BINARY_DIR}/fuzz-seeds)
add_test(NAME fuzz.seeds
         COMMAND sh -c "rm -rf \"$1\" && \"$0\" \"$1\" && python3 \"$2/craft_archives.py\" \"$1/effect\" >/dev/null && cp \"$2\"/*.zip \"$1/effect/\" && find \"$1/effect\" -size +64k -delete"
                 $<TARGET_FILE:media_seeds> ${seeds} ${PROJECT_SOURCE_DIR}/asset_validation/tests/fixtures/effect)
set_tests_properties(fuzz.seeds PROPERTIES FIXTURES_SETUP fuzz_seeds)

# name, runs, seed folder
set(fuzz_runs
    json_reader 50000 ${PROJECT_SOURCE_DIR}/support/fuzz/seeds
    gltf 10000 ${PROJECT_SOURCE_DIR}/asset_validation/fuzz/seeds
    effect 5000 ${seeds}/effect
    image 20000 ${seeds}/image
    audio 20000 ${seeds}/audio
    dice_command 50000 ${PROJECT_SOURCE_DIR}/domain/fuzz/seeds)
while(fuzz_runs)
  list(POP_FRONT fuzz_runs name runs seed_folder)
  # New inputs go to a fresh folder of their own, never into the seeds.
  set(corpus ${PROJECT_BINARY_DIR}/fuzz-corpus/${name})
  add_test(NAME fuzz.${name}
           COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && cd \"$1\" && exec \"$0\" -runs=$2 -seed=1 -timeout=20 -rss_limit_mb=2048 -print_final_stats=0 \"$1\" \"$3\""
                   ${fuzz_dir}/${name}_fuzz ${corpus} ${runs} ${seed_folder})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED fuzz_seeds)
endwhile()
