# Compiled-module files: the loader fuzz (a few seconds with the tests; the
# `omb_fuzz_long` target runs it for ten minutes, OMB_FUZZ_SECONDS
# overrides), and the round trip of every test program through omb-cross.

add_executable(omb_fuzz ${CMAKE_SOURCE_DIR}/tests/unit/omb_fuzz/omb_fuzz.cpp)
target_compile_options(omb_fuzz PRIVATE ${WARN})
target_link_libraries(omb_fuzz PRIVATE tavelo_core tavelo_vm zephyr_sim ${MBEDCRYPTO} Threads::Threads util)
add_test(NAME omb_fuzz_short COMMAND omb_fuzz --seconds 4 --seed 1)
set_tests_properties(omb_fuzz_short PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 120)
if(NOT DEFINED ENV{OMB_FUZZ_SECONDS})
    set(OMB_FUZZ_LONG_SECONDS 600)
else()
    set(OMB_FUZZ_LONG_SECONDS $ENV{OMB_FUZZ_SECONDS})
endif()
add_custom_target(omb_fuzz_long
    COMMAND ${CMAKE_COMMAND} -E env ${TAVELO_TEST_ENV}
            $<TARGET_FILE:omb_fuzz> --seconds ${OMB_FUZZ_LONG_SECONDS} --seed 1000
    DEPENDS omb_fuzz USES_TERMINAL
    COMMENT "Compiled-module loader fuzz, ${OMB_FUZZ_LONG_SECONDS} s")

# Every program of tests/py compiled by omb-cross and run from the .omb
# behaves as its source; in the sanitizer build also with a collection
# before every allocation.
add_test(NAME omb_roundtrip
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/omb_roundtrip.py
                 --sim $<TARGET_FILE:tavelo-sim> --cross $<TARGET_FILE:omb-cross> ${CMAKE_SOURCE_DIR}/tests/py)
set_tests_properties(omb_roundtrip PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
if(TAVELO_SANITIZE)
    add_test(NAME omb_roundtrip_gc_stress
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/omb_roundtrip.py --sim-arg=--gc-stress
                     --sim $<TARGET_FILE:tavelo-sim> --cross $<TARGET_FILE:omb-cross> ${CMAKE_SOURCE_DIR}/tests/py)
    set_tests_properties(omb_roundtrip_gc_stress PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
endif()

# The verifier refuses no file the writer makes from a valid program: every
# form of the compiler's catalogue, and every module of CPython's standard
# library that the compiler takes, compiled by omb-cross (which loads and
# verifies what it writes).
add_test(NAME omb_corpus_catalogue
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/omb_corpus.py
                 --cross $<TARGET_FILE:omb-cross> --catalogue ${CMAKE_SOURCE_DIR}/tests/compile/catalogue.txt
                 --min-compiled 50)
set_tests_properties(omb_corpus_catalogue PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)
if(EXISTS /usr/lib/python3.11)
    add_test(NAME interop_omb_stdlib
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/omb_corpus.py
                     --cross $<TARGET_FILE:omb-cross> --min-compiled 400 /usr/lib/python3.11)
    set_tests_properties(interop_omb_stdlib PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
endif()

# Compiled modules imported from the drive: where they are found, sources
# winning over them, packages and relative imports, damaged files, errors.
add_test(NAME omb_import
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/omb_import.py
                 --sim $<TARGET_FILE:tavelo-sim> --cross $<TARGET_FILE:omb-cross>)
set_tests_properties(omb_import PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)
if(TAVELO_SANITIZE)
    add_test(NAME omb_import_gc_stress
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/omb_import.py --sim-arg=--gc-stress
                     --sim $<TARGET_FILE:tavelo-sim> --cross $<TARGET_FILE:omb-cross>)
    set_tests_properties(omb_import_gc_stress PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
endif()
