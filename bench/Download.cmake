# A download job from nginx into tmpfs against curl -o then sha1sum, as a ratio (needs
# nginx, as the tests do, and the tests' nginx starter).
add_executable(DownloadBench ${CMAKE_CURRENT_LIST_DIR}/DownloadBench.cpp)
target_link_libraries(DownloadBench PRIVATE VYRDownloads GTest::gtest benchmark::benchmark)
target_compile_definitions(DownloadBench PRIVATE
  VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VYR_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  VYR_PYTHON="${VYR_PYTHON}")
