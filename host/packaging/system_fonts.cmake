# Run by cpack on the package's staging tree before it is packed: the package
# depends on fonts-liberation2, so its Liberation Sans faces are links to that
# package's files instead of copies (the license goes with them). A per-user
# install and an update package keep the copies: their tree is replaced whole
# and carries no link leading out of it.
file(GLOB_RECURSE copies "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/quillory/resources/fonts/LiberationSans-*")
if(NOT copies)
  message(FATAL_ERROR "no Liberation Sans faces in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(copy ${copies})
  get_filename_component(folder "${copy}" DIRECTORY)
  get_filename_component(name "${copy}" NAME)
  file(REMOVE "${copy}")
  if(name MATCHES "\\.ttf$")
    # Relative, as Debian wants links inside /usr: resources/fonts -> /usr/share/fonts/...
    file(RELATIVE_PATH target "${CPACK_PACKAGING_INSTALL_PREFIX}/lib/quillory/resources/fonts"
         "${CPACK_QUILLORY_TEXT_FONT_DIR}/${name}")
    file(CREATE_LINK "${target}" "${copy}" SYMBOLIC)
  endif()
endforeach()
