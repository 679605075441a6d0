# libFuzzer targets, built only when asked for (clang):
#   cmake -S host -B <dir> -G Ninja -DQUILLORY_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
# The sources under test are compiled into each target with the fuzzer and
# sanitizer flags instead of linking quillory_core, which is built without them.
if(QUILLORY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILLORY_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  set(FUZZ_SCOPE_SOURCES src/core/capabilities.cpp src/core/scope_policy.cpp src/platform/posix/path_normalise.cpp)
  set(bridge_decode_fuzz_SOURCES src/core/bridge.cpp src/core/service.cpp src/core/task_pool.cpp src/core/in_flight.cpp src/platform/linux/sealed_file.cpp ${FUZZ_SCOPE_SOURCES})
  set(bridge_message_fuzz_SOURCES src/platform/linux/bridge_message.cpp ${bridge_decode_fuzz_SOURCES})
  set(scope_match_fuzz_SOURCES ${FUZZ_SCOPE_SOURCES})
  set(sql_text_fuzz_SOURCES src/core/sql/connection.cpp src/core/sql/sql_error.cpp src/core/sql/bounded_functions.cpp src/core/sql/statement_guard.cpp src/core/sql/watchdog.cpp src/core/sql/statement.cpp src/core/json_text.cpp
      src/core/services/lexical_path.cpp)
  foreach(target bridge_decode_fuzz bridge_message_fuzz scope_match_fuzz sql_text_fuzz)
    add_executable(${target} fuzz/${target}.cpp ${${target}_SOURCES})
    target_include_directories(${target} PRIVATE src)
    target_compile_options(${target} PRIVATE ${FUZZ_FLAGS})
    target_link_options(${target} PRIVATE ${FUZZ_FLAGS})
    target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json PkgConfig::SQLITE PkgConfig::GLIB Threads::Threads)
  endforeach()
endif()
