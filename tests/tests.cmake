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
    target_link_libraries(unit_tests PRIVATE tavelo_core tavelo_vm zephyr_sim GTest::gtest_main
                          ${MBEDCRYPTO} Threads::Threads util)
    include(GoogleTest)
    gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)
endif()

include(${CMAKE_SOURCE_DIR}/tests/fat.cmake)
include(${CMAKE_SOURCE_DIR}/tests/omb.cmake)

# Python programs: each runs in a fresh interpreter on the simulator and its
# output is compared with the expected file beside it, or with CPython's.
add_test(NAME py_programs
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/py/run.py
                 --sim $<TARGET_FILE:tavelo-sim> ${CMAKE_SOURCE_DIR}/tests/py)
set_tests_properties(py_programs PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)

# The same programs on the firmware whose interpreter loop dispatches by switch.
if(NOT TAVELO_SANITIZE)
    add_test(NAME py_programs_switch_dispatch
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/py/run.py
                     --sim $<TARGET_FILE:tavelo-sim-switch> ${CMAKE_SOURCE_DIR}/tests/py)
    set_tests_properties(py_programs_switch_dispatch PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
endif()

# The same programs with a collection before every allocation, in the
# sanitizer build, where an object freed while still in use is reported.
if(TAVELO_SANITIZE)
    add_test(NAME py_programs_gc_stress
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/py/run.py --sim-arg=--gc-stress
                     --sim $<TARGET_FILE:tavelo-sim> ${CMAKE_SOURCE_DIR}/tests/py)
    set_tests_properties(py_programs_gc_stress PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
endif()

# Our parser against CPython's on the standard library's sources and generated
# snippets (`parse_acceptance.py --help` for quicker or larger runs).
add_test(NAME parse_acceptance
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/interop/parse_acceptance.py
                 --omb-parse $<TARGET_FILE:omb-parse> --jobs 2)
set_tests_properties(parse_acceptance PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)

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

# The grammar-table generator: the tables it makes from the grammar file, and
# the grammar files it refuses.
add_test(NAME gen_grammar
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/gen_grammar_test.py
                 --source ${CMAKE_SOURCE_DIR})
set_tests_properties(gen_grammar PROPERTIES TIMEOUT 300)

# The console, status bar, REPLs and wait phase, driven over a pty and in a
# tmux pane as a person or a host tool would.
add_test(NAME console_system
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_console.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(console_system PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)

# getpass at the console, and sys and warnings starting over at a soft reboot.
add_test(NAME sys_console_system
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_sys_console.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(sys_console_system PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)

# Golden disassembly of the compiler's catalogue of statement and expression forms.
add_test(NAME compile_golden
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/compile/run_golden.py
                 --dis $<TARGET_FILE:omb-dis> ${CMAKE_SOURCE_DIR}/tests/compile/catalogue.txt
                 ${CMAKE_SOURCE_DIR}/tests/compile/catalogue.expected)
set_tests_properties(compile_golden PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)

# In a build that collects on every allocation from the very start
# (cmake -DTAVELO_GC_STRESS=ON), the container programs run on it as well;
# ordinary builds cover every program through --gc-stress above.
if(TAVELO_GC_STRESS)
    add_test(NAME py_containers_gc_stress
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/py/run.py --sim $<TARGET_FILE:tavelo-sim>
                     ${CMAKE_SOURCE_DIR}/tests/py/containers)
    set_tests_properties(py_containers_gc_stress PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 1800)
endif()

# The internal drive through the simulator: boots on a blank and on an
# unchanged drive, the timed flush, erase_filesystem, power cuts during
# writes (POWER_CUTS sets how many), and the drive image against dosfstools
# and mtools. Pins driven from outside, resets and safe mode from Python,
# and sleeping (test_pins). An encoder turned and UARTs spoken to from
# outside (test_buses).
foreach(script test_drive test_power_cut test_pins test_buses)
    add_test(NAME system_${script}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/${script}.py
                     --sim $<TARGET_FILE:tavelo-sim>)
    set_tests_properties(system_${script} PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 900)
endforeach()
add_test(NAME interop_drive_image
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/interop/drive_image.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(interop_drive_image PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)

# The inflater's streams from CPython's zlib, made at build time for its unit
# tests and its long fuzz run (inflate-fuzz; cmake --build ... --target
# fuzz_inflate_long runs it for FUZZ_SECONDS, 600 by default).
add_custom_command(
    OUTPUT ${GEN}/inflate_corpus.bin
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/make_inflate_corpus.py --out ${GEN}/inflate_corpus.bin
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/make_inflate_corpus.py
    COMMENT "Making the inflate corpus")
add_custom_target(gen_inflate_corpus DEPENDS ${GEN}/inflate_corpus.bin)
if(TARGET unit_tests)
    add_dependencies(unit_tests gen_inflate_corpus)
    target_compile_definitions(unit_tests PRIVATE TAVELO_INFLATE_CORPUS="${GEN}/inflate_corpus.bin")
endif()
add_executable(inflate-fuzz EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/fuzz/inflate_fuzz_long.cpp)
target_compile_options(inflate-fuzz PRIVATE ${WARN})
target_link_libraries(inflate-fuzz PRIVATE tavelo_core tavelo_vm zephyr_sim ${MBEDCRYPTO} Threads::Threads util)
add_dependencies(inflate-fuzz gen_inflate_corpus)
set(FUZZ_SECONDS 600 CACHE STRING "Seconds of the long inflate fuzz run")
add_custom_target(fuzz_inflate_long
    COMMAND ${CMAKE_COMMAND} -E env ${TAVELO_TEST_ENV}
            $<TARGET_FILE:inflate-fuzz> ${GEN}/inflate_corpus.bin --seconds ${FUZZ_SECONDS}
    DEPENDS inflate-fuzz USES_TERMINAL)

# The drive over simulated USB while the board runs: the host tool's saves,
# the auto-reload debounce, write permissions and requests at the drive's end.
add_test(NAME system_usb_drive
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_usb_drive.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(system_usb_drive PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 900)

# Safe mode: every reason's explanation, no user code, its blinks, the reset
# button during the start-up window, and CPU faults.
add_test(NAME system_safe_mode
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_safe_mode.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(system_safe_mode PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)

# settings.toml: a table of values against CPython's tomllib and the board's
# own forms and errors, the file's layout rules, and the start-up options.
add_test(NAME system_settings
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_settings.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(system_settings PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)

# supervisor.set_next_code_file over several runs: every option, the working
# directory, the previous run's traceback.
add_test(NAME system_next_code
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_next_code.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(system_next_code PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)

# Scenes drawn on the simulated panel, compared pixel by pixel with a
# reference drawing of the same scene.
add_test(NAME display_scenes
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_display.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(display_scenes PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)

# The console terminal on the panel: printed text, the title line and
# scrolling, checked cell by cell against the built-in font's own glyphs.
add_test(NAME terminal_panel
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/system/test_terminal.py
                 --sim $<TARGET_FILE:tavelo-sim>)
set_tests_properties(terminal_panel PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 600)
