# CPack runs this once per generator, after staging the files: the .tar.gz
# gets a short README at its top, which the .deb does not need (its
# documentation lies in usr/share/doc/tesspack).
if(CPACK_GENERATOR STREQUAL "TGZ")
  file(COPY "${CPACK_TESSPACK_TAR_README}" DESTINATION "${CPACK_TEMPORARY_DIRECTORY}")
endif()
