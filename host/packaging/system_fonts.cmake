# Run by cpack on the package's staging tree before it is packed: the package
# depends on the fonts package that holds the Liberation Sans faces, and the
# program reads them where that package keeps them (its folder differs between
# Debian releases), so the tree carries neither copies nor links (the license
# goes with the faces). A per-user install and an update package keep the
# copies: their tree is replaced whole and reads nothing from outside it.
file(GLOB_RECURSE copies "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/quillory/resources/fonts/LiberationSans-*")
if(NOT copies)
  message(FATAL_ERROR "no Liberation Sans faces in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(REMOVE ${copies})
