# The content store's indexing, carrying over, site save and site load of 10,000 messages
# against Python's email package reading the same file, as ratios, with the peak
# resident size. The stand-in engine judges the messages' relevance.
add_executable(ContentStoreBench ${CMAKE_CURRENT_LIST_DIR}/ContentStoreBench.cpp)
target_link_libraries(ContentStoreBench PRIVATE ContentStore ${CMAKE_DL_LIBS} benchmark::benchmark)
add_dependencies(ContentStoreBench Engine)
target_compile_definitions(ContentStoreBench PRIVATE
  VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VYR_PYTHON="${VYR_PYTHON}"
  STAND_IN_ENGINE="$<TARGET_FILE:Engine>")
