# A periodic pass of background evaluation over 10,000 messages against the stand-in
# engine alone evaluating the same clauses, as a ratio, with the peak resident size; and
# the CPU share of the scheduled evaluation at idle priority over 30 s.
add_executable(EvaluationBench ${CMAKE_CURRENT_LIST_DIR}/EvaluationBench.cpp)
target_link_libraries(EvaluationBench PRIVATE ContentStore ${CMAKE_DL_LIBS} benchmark::benchmark)
add_dependencies(EvaluationBench Engine)
target_compile_definitions(EvaluationBench PRIVATE STAND_IN_ENGINE="$<TARGET_FILE:Engine>")
