# Run by cpack on its staged install trees before it packs them (CPACK_PRE_BUILD_SCRIPTS). The
# files configured with the install prefix (the ODBC driver's odbcinst.ini template names the
# driver's path) name the packages' prefix instead.
cmake_policy(SET CMP0057 NEW)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  get_filename_component(name "${file}" NAME)
  if(name IN_LIST CPACK_VARN_PREFIXED_FILES)
    file(READ "${file}" text)
    string(REPLACE "${CPACK_VARN_INSTALL_PREFIX}/" "${CPACK_PACKAGING_INSTALL_PREFIX}/" text "${text}")
    file(WRITE "${file}" "${text}")
  endif()
endforeach()
