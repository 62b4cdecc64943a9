# Gathering a signed site from the gather test server, file by file (--gather_files counts)
# and by its full-site archive, against one curl --config process fetching the same files
# with sha1sum checking them, as ratios. The site is signed with the file-list fixtures' keys; the
# stand-in engine is loaded for the content store the gather commits into.
add_executable(GatherBench ${CMAKE_CURRENT_LIST_DIR}/GatherBench.cpp)
target_link_libraries(GatherBench PRIVATE Gather ContentStore ${CMAKE_DL_LIBS} benchmark::benchmark)
add_dependencies(GatherBench Engine)
if(TARGET FileListTestFixtures)
  add_dependencies(GatherBench FileListTestFixtures)
endif()
target_compile_definitions(GatherBench PRIVATE
  VYR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VYR_PYTHON="${VYR_PYTHON}"
  VYR_FILELISTS_DIR="${PROJECT_BINARY_DIR}/tests/Platform/FileList/filelists"
  STAND_IN_ENGINE="$<TARGET_FILE:Engine>")
