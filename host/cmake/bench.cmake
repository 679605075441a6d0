# Benchmarks: built on request only (ninja quillory_sql_bench), never by `all`.
add_executable(quillory_sql_bench EXCLUDE_FROM_ALL "${CMAKE_CURRENT_SOURCE_DIR}/../bench/sql_bench.cpp")
target_link_libraries(quillory_sql_bench PRIVATE quillory_core)
