# The core includes no platform header: what it needs of the system stands
# behind its own interfaces, with their implementations under src/platform.
# Run as a test: cmake -DSOURCE_DIR=<host> -P tools/core_includes.cmake
set(platform_headers
  "unistd|fcntl|dirent|spawn|poll|pthread|dlfcn|pwd|grp|strings|termios|libgen|ftw|fnmatch|syslog|sched|semaphore"
  "|netdb|mqueue|glob|wordexp|aio|utime|sys/.*|netinet/.*|arpa/.*|linux/.*|asm/.*"
  "|glib|glib/.*|gio/.*|glib-object|gobject/.*|gtk/.*|gdk/.*|webkit2/.*|jsc/.*|libsecret/.*"
  "|windows|winsock2|io|direct")
string(JOIN "" platform_headers ${platform_headers})
file(GLOB_RECURSE core_files "${SOURCE_DIR}/src/core/*.h" "${SOURCE_DIR}/src/core/*.cpp" "${SOURCE_DIR}/src/lib/*.h"
  "${SOURCE_DIR}/src/lib/*.cpp")
set(found "")
foreach(file ${core_files})
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "^(${platform_headers})\\.h$" OR header MATCHES "^platform/")
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND found "  ${name}: ${header}\n")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH core_files count)
if(found)
  message(FATAL_ERROR "the core includes platform headers:\n${found}")
endif()
message(STATUS "${count} core files, no platform header")
