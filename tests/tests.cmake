# Test targets: GoogleTest unit tests, the Python program runner, and the
# system and interop suites. Every test runs under CTest.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A conservative stack scan must see real frames, so no fake stacks; leaks are
# not ours to find in host libraries.
set(TAVELO_TEST_ENV
    "ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0:abort_on_error=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
if(UNIT_SOURCES)
    add_executable(unit_tests ${UNIT_SOURCES})
    target_compile_options(unit_tests PRIVATE ${WARN})
    target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
    target_link_libraries(unit_tests PRIVATE tavelo_core zephyr_sim GTest::gtest_main
                          ${MBEDCRYPTO} Threads::Threads util)
    include(GoogleTest)
    gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)
endif()

include(${CMAKE_SOURCE_DIR}/tests/fat.cmake)

# Python programs: each runs in a fresh interpreter on the simulator and its
# output is compared with the expected file beside it, or with CPython's.
add_test(NAME py_programs
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/py/run.py
                 --sim $<TARGET_FILE:tavelo-sim> ${CMAKE_SOURCE_DIR}/tests/py)
set_tests_properties(py_programs PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)

# The simulator's command line.
add_test(NAME sim_options
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_sim_options.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(sim_options PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)

# The message generator: collection, refused texts, records decoded from its
# output, and the compile-time lookup of OM_ERROR_TEXT.
add_test(NAME gen_messages
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/gen_messages_test.py
                 --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --cxx ${CMAKE_CXX_COMPILER})
set_tests_properties(gen_messages PROPERTIES TIMEOUT 300)

# The internal drive through the simulator: boots on a blank and on an
# unchanged drive, the timed flush, erase_filesystem, power cuts during
# writes (POWER_CUTS sets how many), and the drive image against dosfstools
# and mtools.
foreach(script test_drive test_power_cut)
    add_test(NAME system_${script}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/${script}.py
                     --sim $<TARGET_FILE:tavelo-sim>)
    set_tests_properties(system_${script} PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 900)
endforeach()
add_test(NAME interop_drive_image
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/interop/drive_image.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(interop_drive_image PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)
