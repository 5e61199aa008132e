# What `cmake --install` and `cpack -G DEB` deliver, in the packages Debian splits a client
# library into: libvarn0 (the shared library; its message catalogues are built into it),
# libvarn-dev (headers, CMake package, pkg-config file, the static library when that is the one
# built, the API reference), varn-client (varnsql, varn-probe), varn-exporter (with its unit and
# system user), varnlite and, where unixODBC's headers are, libvarnodbc (the ODBC driver, which
# registers itself with odbcinst). Each is an install component of the same name.
include(CMakePackageConfigHelpers)

set(VARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/varn)
set(VARN_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/contrib/debian)

# The shared object is not executable (Debian policy); its development link goes with the headers.
install(TARGETS ${VARN_INSTALLED_LIBRARY} EXPORT varnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvarn0 NAMELINK_COMPONENT libvarn-dev
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvarn-dev)
install(TARGETS varnsql varn-probe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT varn-client)
install(TARGETS varn-exporter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT varn-exporter)
install(TARGETS varnlite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT varnlite)
install(DIRECTORY include/varn ${PROJECT_BINARY_DIR}/include/varn
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libvarn-dev)
install(EXPORT varnTargets NAMESPACE varn:: DESTINATION ${VARN_CMAKE_DIR} COMPONENT libvarn-dev)

# The exporter's unit (not enabled: the service waits for its configuration), the system user it
# runs as, and an example configuration.
install(FILES contrib/systemd/varn-exporter.service DESTINATION lib/systemd/system
  COMPONENT varn-exporter)
install(FILES ${VARN_DEBIAN_DIR}/varn-exporter/sysusers DESTINATION lib/sysusers.d
  RENAME varn-exporter.conf COMPONENT varn-exporter)
install(FILES contrib/exporter/varn-exporter.yml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/varn-exporter/examples COMPONENT varn-exporter)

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
  DESTINATION ${VARN_CMAKE_DIR} COMPONENT libvarn-dev)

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
install(FILES ${PROJECT_BINARY_DIR}/varn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT libvarn-dev)

# Manual pages and the changelog are installed compressed, as Debian wants them; gzip -n leaves
# out the time stamp, so the same source makes the same file.
function(varn_install_gzipped source name destination component)
  configure_file(${source} ${PROJECT_BINARY_DIR}/gz/${component}/${name} @ONLY)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/gz/${component}/${name}
    COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_BINARY_DIR}/gz/${component}/${name}.gz DESTINATION ${destination}
    COMPONENT ${component})
endfunction()
foreach(entry IN ITEMS varn-client=varnsql.1 varn-client=varn-probe.1
    varn-exporter=varn-exporter.1 varnlite=varnlite.1 libvarn-dev=libvarn.3)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 page)
  string(REGEX REPLACE ".*[.]" "man" section "${page}")
  varn_install_gzipped(docs/man/${page}.in ${page} ${CMAKE_INSTALL_MANDIR}/${section} ${component})
endforeach()

# The API reference from the public headers, with the README as its main page.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  configure_file(cmake/Doxyfile.in ${PROJECT_BINARY_DIR}/apidoc/Doxyfile @ONLY)
  file(GLOB_RECURSE VARN_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/apidoc/html/index.html
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/apidoc/Doxyfile
    DEPENDS ${PROJECT_BINARY_DIR}/apidoc/Doxyfile ${VARN_PUBLIC_HEADERS} README.md
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "API reference (Doxygen)" VERBATIM)
  add_custom_target(varn_apidoc ALL DEPENDS ${PROJECT_BINARY_DIR}/apidoc/html/index.html)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/apidoc/html
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvarn-dev COMPONENT libvarn-dev)
endif()

set(CPACK_PACKAGE_NAME varn)
set(CPACK_PACKAGE_VENDOR "Varn client stack")
set(CPACK_PACKAGE_CONTACT "Varn client stack maintainers <maintainers@varn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Varn database client stack")
set(CPACK_DEBIAN_PACKAGE_SOURCE varn)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends come from the shared libraries the binaries link (dpkg-shlibdeps); libvarn's own
# symbols are recorded for the packages that will link it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The binaries ship stripped. Built with debugging information (Debug, RelWithDebInfo), that
# goes to a -dbgsym package each; a Release build has none to keep.
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One Debian package per component, with its section, synopsis and description lines, and the
# maintainer scripts in contrib/debian/PACKAGE/; each carries the copyright file, the
# changelog and, when there is one, its lintian overrides.
set(CPACK_COMPONENTS_ALL)
macro(varn_debian_package package section summary)
  list(APPEND CPACK_COMPONENTS_ALL ${package})
  string(TOUPPER "${package}" _key)
  set(CPACK_DEBIAN_${_key}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${_key}_PACKAGE_SECTION ${section})
  list(JOIN ARGN "\n" _description)
  set(CPACK_DEBIAN_${_key}_DESCRIPTION "${summary}\n${_description}")
  set(CPACK_DEBIAN_${_key}_PACKAGE_CONTROL_EXTRA)
  foreach(_script IN ITEMS preinst postinst prerm postrm)
    if(EXISTS ${VARN_DEBIAN_DIR}/${package}/${_script})
      list(APPEND CPACK_DEBIAN_${_key}_PACKAGE_CONTROL_EXTRA ${VARN_DEBIAN_DIR}/${package}/${_script})
    endif()
  endforeach()
  varn_install_gzipped(${VARN_DEBIAN_DIR}/changelog.in changelog
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} ${package})
  install(FILES ${VARN_DEBIAN_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${package})
  if(EXISTS ${VARN_DEBIAN_DIR}/${package}/lintian-overrides)
    install(FILES ${VARN_DEBIAN_DIR}/${package}/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
      COMPONENT ${package})
  endif()
endmacro()

if(VARN_SHARED)
  varn_debian_package(libvarn0 libs "Varn database client library"
    "libvarn is a native client driver for the Varn relational database server:"
    "connections, statements, results and transactions, and the varn::sql access"
    "layer for C++20 programs. This package holds the shared library.")
  set(VARN_DEV_DEPENDS "libvarn0 (= ${PROJECT_VERSION}), ")
endif()
varn_debian_package(libvarn-dev libdevel "Varn database client library (development files)"
  "The headers, CMake package, pkg-config file and API reference for building"
  "C++20 programs against libvarn, the native client driver for the Varn"
  "relational database server.")
varn_debian_package(varn-client database "Varn database shell and health probe"
  "varnsql is an interactive shell for a Varn database server and a runner of its"
  "statements. varn-probe checks one or more servers and prints a line, a JSON"
  "object, a Nagios line or Prometheus metrics.")
varn_debian_package(varn-exporter database "Prometheus exporter for Varn database servers"
  "varn-exporter serves the checks of varn-probe over HTTP for many servers at"
  "once. Its systemd unit is installed disabled: the service runs once a"
  "configuration is written and the unit enabled.")
varn_debian_package(varnlite database "Stand-in Varn database server on SQLite"
  "varnlite speaks the Varn wire protocol over an embedded SQLite database, for"
  "tests, demonstrations and development without a real server.")

if(TARGET varnodbc)
  varn_debian_package(libvarnodbc libs "Varn database driver for ODBC"
    "An ODBC 3.8 driver for the unixODBC driver manager that reaches a Varn"
    "relational database server through libvarn. The package registers it as the"
    "driver \"Varn\" in odbcinst.ini; a sample odbc.ini is in /usr/share/varn/odbc.")
  # The driver is built against this very libvarn; odbcinst is what its maintainer scripts run.
  set(CPACK_DEBIAN_LIBVARNODBC_PACKAGE_DEPENDS "${VARN_DEV_DEPENDS}odbcinst")
  set(CPACK_DEBIAN_LIBVARNODBC_PACKAGE_RECOMMENDS "libodbc2")
  # dpkg-shlibdeps looks at one package at a time: the driver's libvarn.so.0 is found in the
  # build tree, and the dependency on its package is the one above.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
endif()

# The -dev package is of no use without the library of the same build, nor without the -dev
# packages of the libraries whose headers the public headers include (gmpxx.h, mpfr.h).
set(CPACK_DEBIAN_LIBVARN-DEV_PACKAGE_DEPENDS "${VARN_DEV_DEPENDS}libgmp-dev, libmpfr-dev")
set(CPACK_DEBIAN_VARN-EXPORTER_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers")
# cpack's packages, finished as Debian's tools would have made them (contrib/debian/finish.sh).
set(CPACK_VARN_DEBIAN_FINISH ${VARN_DEBIAN_DIR}/finish.sh)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFinish.cmake)
# The packages install under /usr whatever this tree's prefix; the files that name a path of
# theirs are rewritten for it in the staged trees (cmake/DebianStage.cmake).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_VARN_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_VARN_PREFIXED_FILES odbcinst.ini)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStage.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
