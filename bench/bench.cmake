# Benchmarks: built with the firmware, run by hand (build/fs-bench).
add_executable(fs-bench ${CMAKE_SOURCE_DIR}/bench/fs_throughput.cpp)
target_compile_options(fs-bench PRIVATE ${WARN})
target_link_libraries(fs-bench PRIVATE tavelo_core tavelo_vm zephyr_sim ${MBEDCRYPTO} Threads::Threads util)
