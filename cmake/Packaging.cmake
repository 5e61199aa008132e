# What `cmake --install` and `cpack -G DEB` deliver: the library with its headers, CMake package
# and pkg-config file, the programs and their manual pages.
include(CMakePackageConfigHelpers)

set(VARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/varn)

install(TARGETS ${VARN_INSTALLED_LIBRARY} EXPORT varnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS varn-probe varn-exporter varnlite varnsql RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/varn ${PROJECT_BINARY_DIR}/include/varn
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT varnTargets NAMESPACE varn:: DESTINATION ${VARN_CMAKE_DIR})

# The package's own dependencies: what the exported target names, and nothing a shared library
# keeps to itself.
if(VARN_SHARED)
  set(VARN_PACKAGE_MODULES ${VARN_PUBLIC_MODULES})
else()
  set(VARN_PACKAGE_MODULES ${VARN_PUBLIC_MODULES} ${VARN_PRIVATE_MODULES})
endif()
list(TRANSFORM VARN_PACKAGE_MODULES REPLACE "(.+)" "\"\\1\"")
list(JOIN VARN_PACKAGE_MODULES " " VARN_PACKAGE_MODULES)
configure_package_config_file(cmake/varnConfig.cmake.in ${PROJECT_BINARY_DIR}/varnConfig.cmake
  INSTALL_DESTINATION ${VARN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varnConfig.cmake ${PROJECT_BINARY_DIR}/varnConfigVersion.cmake
  DESTINATION ${VARN_CMAKE_DIR})

# varn.pc: Requires for the modules the headers include, Requires.private and Libs.private for
# `pkg-config --static`.
foreach(kind PUBLIC PRIVATE)
  set(VARN_PC_${kind} "")
  foreach(entry IN LISTS VARN_${kind}_MODULES)
    string(REGEX REPLACE "^[^=]*=" "" modules "${entry}")
    string(APPEND VARN_PC_${kind} " ${modules}")
  endforeach()
  string(STRIP "${VARN_PC_${kind}}" VARN_PC_${kind})
endforeach()
set(VARN_PC_LIBS_PRIVATE "-pthread")
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND VARN_PC_LIBS_PRIVATE " -l${library}")
endforeach()
# Relative to the file itself, so that the tree can be installed under any prefix.
file(RELATIVE_PATH VARN_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/varn.pc.in ${PROJECT_BINARY_DIR}/varn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

foreach(page IN ITEMS varn-probe.1 varn-exporter.1 varnlite.1 varnsql.1)
  configure_file(docs/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_PACKAGE_NAME varn)
set(CPACK_PACKAGE_VENDOR "Varn client stack")
set(CPACK_PACKAGE_CONTACT "Varn client stack maintainers <varn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Varn database client driver, shell, health probe and stand-in server")
set(CPACK_PACKAGE_DESCRIPTION
  "libvarn, a native client driver for the Varn database server, with its headers, CMake package\n\
and pkg-config file; varnsql, a command-line shell; varn-probe, a one-line health probe; varn-exporter,\n\
a Prometheus exporter for many servers; varnlite, a stand-in server on SQLite.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# Depends come from the shared libraries the binaries link (dpkg-shlibdeps), libvarn's own
# symbols are recorded for the packages that will link it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The headers include gmpxx.h and mpfr.h, which only the -dev packages carry.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgmp-dev, libmpfr-dev")
set(CPACK_GENERATOR DEB)
include(CPack)
