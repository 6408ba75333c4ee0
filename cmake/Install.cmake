# Installation and the Debian package.
#
# `cmake --install` puts the programs in <prefix>/bin, the message catalogues and the
# example under <prefix>/share/loggleaner, the manual pages under <prefix>/share/man, the
# systemd units under <prefix>/lib/systemd/system, and the default configuration with
# the registry file beside it in /etc/quorin, where the collector finds it when it is run
# with no arguments. `cpack` (DEB) adds the maintainer scripts that create the service
# user and the directories under /var.
#
# Debian's documentation directory is named after the package.
set(CMAKE_INSTALL_DOCDIR "share/doc/loggleaner" CACHE PATH "Documentation directory")
include(GNUInstallDirs)

# The paths below are written into the default configuration, the registry file, the
# units, the cron line and the manual pages, so each is said once.
# The collector reads the registry file /etc/quorin/registry unless $QUORIN_REGISTRY names
# another one: moving LG_CONF_DIR needs that variable in the collector's environment.
set(LG_CONF_DIR "/etc/quorin" CACHE PATH
    "Directory of the default configuration and the registry file")
set(LG_STATE_DIR "/var/lib/loggleaner" CACHE PATH
    "The collector's state: data logs (data/) and status files (status/)")
set(LG_LOG_DIR "/var/log/loggleaner" CACHE PATH "The collector's own debug log")
set(LG_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Directory of the systemd units (relative to the prefix unless absolute)")
set(LG_USER "loggleaner" CACHE STRING "The system user the scheduled runs use")
set(LG_CRON_DIR "/etc/cron.d" CACHE PATH "Directory of the cron line for systems without systemd")

set(LG_PROGRAMS LogGleaner quorin_exec loggleaner-status flexlog-verify loggleaner-report)
foreach(program ${LG_PROGRAMS})
  target_compile_definitions(${program} PRIVATE LG_VERSION="${PROJECT_VERSION}")
endforeach()

# The collector looks for its run helper as <InstallDir>/bin/quorin_exec, and the
# registry file names the prefix as InstallDir: the helper must land in bin/ itself.
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
  message(FATAL_ERROR "CMAKE_INSTALL_BINDIR must be \"bin\": the collector finds its run "
                      "helper as <installation directory>/bin/quorin_exec")
endif()
install(TARGETS ${LG_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(LG_DATA_DIR "${CMAKE_INSTALL_DATADIR}/loggleaner")
set(LG_FULL_DATA_DIR "${CMAKE_INSTALL_FULL_DATADIR}/loggleaner")
set(LG_FULL_BIN_DIR "${CMAKE_INSTALL_FULL_BINDIR}")
install(DIRECTORY etc/LogMessages DESTINATION ${LG_DATA_DIR} FILES_MATCHING PATTERN "*.mess")
# The example's relative paths are found from its own folder: in the checkout they lead
# to etc/ and build/example/. Installed, the catalogues are those of the data directory
# and the runs write below /tmp/loggleaner-example/.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/examples/loggleaner.conf)
file(READ examples/loggleaner.conf lg_example)
string(REPLACE "\"../etc/\"" "\"${LG_FULL_DATA_DIR}/\"" lg_example "${lg_example}")
string(REPLACE "\"../build/example/" "\"/tmp/loggleaner-example/" lg_example "${lg_example}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/examples/loggleaner.conf "${lg_example}")
install(FILES examples/README.md ${CMAKE_BINARY_DIR}/packaging/examples/loggleaner.conf
              examples/debug.log examples/license.lic
        DESTINATION ${LG_DATA_DIR}/examples)
install(FILES README.md docs/data-log-format.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Files with the installation's paths written in.
set(generated ${CMAKE_BINARY_DIR}/packaging)
string(REGEX REPLACE "/+$" "" LG_INSTALL_DIR "${CMAKE_INSTALL_PREFIX}")
string(APPEND LG_INSTALL_DIR "/")
foreach(file loggleaner.conf registry)
  configure_file(etc/${file}.in ${generated}/${file} @ONLY)
endforeach()
foreach(file loggleaner.service loggleaner.timer loggleaner.cron postinst prerm postrm)
  configure_file(packaging/${file}.in ${generated}/${file} @ONLY)
endforeach()

# The configuration can hold the data logs' checksum key: readable by the service's
# group only (the package's postinst gives it that group).
install(FILES ${generated}/loggleaner.conf DESTINATION ${LG_CONF_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES ${generated}/registry DESTINATION ${LG_CONF_DIR})
install(FILES ${generated}/loggleaner.service ${generated}/loggleaner.timer
        DESTINATION ${LG_SYSTEMD_UNIT_DIR})
install(FILES ${generated}/loggleaner.cron DESTINATION ${LG_CRON_DIR} RENAME loggleaner)

# Manual pages: the paths and the version written in, compressed as Debian ships them.
find_program(LG_GZIP gzip REQUIRED)
set(man_pages LogGleaner.1 loggleaner-status.1 flexlog-verify.1 loggleaner-report.1 quorin_exec.1
              loggleaner.conf.5)
set(man_outputs)
foreach(page ${man_pages})
  configure_file(docs/man/${page}.in ${generated}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${generated}/man/${page}.gz
                     COMMAND ${LG_GZIP} -9 -n -c ${generated}/man/${page} > ${generated}/man/${page}.gz
                     DEPENDS ${generated}/man/${page}
                     COMMENT "Compressing the manual page ${page}")
  list(APPEND man_outputs ${generated}/man/${page}.gz)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${generated}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_outputs})

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "loggleaner")
set(CPACK_PACKAGE_VENDOR "LogGleaner developers")
set(CPACK_PACKAGE_CONTACT "LogGleaner developers <loggleaner@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collector for FlexNet license-server debug logs")
# The summary above is the description's first line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "LogGleaner reads a FlexNet (FLEXlm) license server's debug log from where its last run\n"
    "stopped, selects the license-event and server lines, gives each an absolute time and\n"
    "appends them to per-source, per-day data logs with section checksums. A systemd timer\n"
    "(or, without systemd, a cron line) runs it every five minutes as the system user\n"
    "${LG_USER}.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries come from dpkg-shlibdeps (the release programs link the C++
# run-time and OpenSSL statically, which leaves the C library); the maintainer scripts
# need adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd | cron")
set(CPACK_STRIP_FILES ON)
file(WRITE ${generated}/conffiles
     "${LG_CONF_DIR}/loggleaner.conf\n${LG_CONF_DIR}/registry\n${LG_CRON_DIR}/loggleaner\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${generated}/conffiles ${generated}/postinst ${generated}/prerm ${generated}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
