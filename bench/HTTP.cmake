# Download to disk through the threaded HTTP client against curl, as a ratio.
add_executable(HttpBench ${CMAKE_CURRENT_LIST_DIR}/HttpBench.cpp)
target_link_libraries(HttpBench PRIVATE HTTP benchmark::benchmark)
target_compile_definitions(HttpBench PRIVATE
  VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VYR_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  VYR_PYTHON="${VYR_PYTHON}")
