# The web process extension: the page's calls to the host as user messages.
# It sits in web-extensions/ beside the program, in the build tree and installed.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(quillory-web-extension MODULE src/extension/web_extension.cpp src/platform/linux/sealed_file.cpp
  src/core/navigation.cpp)
target_include_directories(quillory-web-extension PRIVATE src)
target_link_libraries(quillory-web-extension PRIVATE PkgConfig::WEBKIT_EXTENSION nlohmann_json::nlohmann_json)
set_target_properties(quillory-web-extension PROPERTIES PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/web-extensions"
  CXX_VISIBILITY_PRESET hidden)
add_dependencies(quillory quillory-web-extension)
add_dependencies(quillory-automation quillory-web-extension)
install(TARGETS quillory-web-extension LIBRARY DESTINATION lib/quillory/web-extensions)
