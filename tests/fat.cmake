# The FAT engine's tests: GoogleTest cases and the corruption fuzz against a
# RAM disk, and interop checks against dosfstools and mtools through
# build/fat-tool. They link the engine alone (lib/fatfs plus their own disk
# layer), not the firmware, which defines the disk functions itself.

file(GLOB FAT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/fat/*.cpp)
set(FAT_DISK_SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/fat/ram_disk.cpp)
list(REMOVE_ITEM FAT_TEST_SOURCES ${FAT_DISK_SOURCES})

# The engine as the firmware builds it (512-byte sectors at most), and once
# more serving sectors up to 4 KiB so that the tests also run on 4 KiB disks.
add_library(tavelo_fatfs_4k STATIC EXCLUDE_FROM_ALL ${FATFS_SOURCES})
target_compile_options(tavelo_fatfs_4k PRIVATE ${FIRMWARE_FLAGS})
target_compile_definitions(tavelo_fatfs_4k PUBLIC FF_MAX_SS=4096)
target_include_directories(tavelo_fatfs_4k PUBLIC ${CMAKE_SOURCE_DIR})

include(GoogleTest)
foreach(variant fat_tests fat_tests_4k)
    add_executable(${variant} ${FAT_TEST_SOURCES} ${FAT_DISK_SOURCES})
    target_compile_options(${variant} PRIVATE ${WARN})
    target_include_directories(${variant} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/fat)
    gtest_discover_tests(${variant} TEST_PREFIX "${variant}." DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 120)
endforeach()
target_link_libraries(fat_tests PRIVATE tavelo_fatfs GTest::gtest_main)
target_link_libraries(fat_tests_4k PRIVATE tavelo_fatfs_4k GTest::gtest_main)

# Corruption fuzz: damaged images mounted and used under the sanitizers with a
# disk that aborts on any access outside the image. A few seconds run with
# the tests; `cmake --build BUILD --target fat_fuzz_long` runs it for ten
# minutes (FAT_FUZZ_SECONDS overrides).
add_executable(fat_fuzz ${CMAKE_SOURCE_DIR}/tests/unit/fat/fuzz/fat_fuzz.cpp ${FAT_DISK_SOURCES})
target_compile_options(fat_fuzz PRIVATE ${WARN})
target_include_directories(fat_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/fat)
target_link_libraries(fat_fuzz PRIVATE tavelo_fatfs)
add_test(NAME fat_fuzz_short COMMAND fat_fuzz --seconds 4 --seed 1)
set_tests_properties(fat_fuzz_short PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 120)
if(NOT DEFINED ENV{FAT_FUZZ_SECONDS})
    set(FAT_FUZZ_LONG_SECONDS 600)
else()
    set(FAT_FUZZ_LONG_SECONDS $ENV{FAT_FUZZ_SECONDS})
endif()
add_custom_target(fat_fuzz_long
    COMMAND ${CMAKE_COMMAND} -E env ${TAVELO_TEST_ENV}
            $<TARGET_FILE:fat_fuzz> --seconds ${FAT_FUZZ_LONG_SECONDS} --seed 1000
    DEPENDS fat_fuzz USES_TERMINAL
    COMMENT "FAT corruption fuzz, ${FAT_FUZZ_LONG_SECONDS} s")

# Interop: images made by mkfs.fat and filled by mtools read back by the
# engine, and images written by the engine checked by fsck.fat and mtools.
file(GLOB FAT_INTEROP_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/interop/fat_*.py)
foreach(script ${FAT_INTEROP_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME interop_${name}
             COMMAND ${Python3_EXECUTABLE} ${script} --tool $<TARGET_FILE:fat-tool>)
    set_tests_properties(interop_${name} PROPERTIES ENVIRONMENT "${TAVELO_TEST_ENV}" TIMEOUT 300)
endforeach()
