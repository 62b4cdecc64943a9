# Compressed-file write and read throughput against plain zlib, as a ratio.
add_executable(CompressionBench ${CMAKE_CURRENT_LIST_DIR}/CompressionBench.cpp)
target_link_libraries(CompressionBench PRIVATE Compression ZLIB::ZLIB benchmark::benchmark)
