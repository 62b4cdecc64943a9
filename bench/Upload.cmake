# Uploads from the buffer through the upload worker against curl --data-binary, both to
# the lab's upload program on loopback, as a ratio.
add_executable(UploadBench ${CMAKE_CURRENT_LIST_DIR}/UploadBench.cpp)
target_link_libraries(UploadBench PRIVATE UploadManager benchmark::benchmark)
target_compile_definitions(UploadBench PRIVATE
  VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VYR_PYTHON="${VYR_PYTHON}")
