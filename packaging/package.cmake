# The example configuration file, and the Debian package: in the build
# directory, `cpack -G DEB` installs the project to /usr in a staging tree
# and packs everything installed there into the one package `sendtrap`.
# A new program joins the package with sendtrap_install_program(NAME) in its
# CMakeLists.txt (and its files in tests/package/files.txt).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/netmgt.conf.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A systemd timer that flushes the spool (netmgt-spool(1)).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/examples/netmgt-spool.service
              ${CMAKE_CURRENT_LIST_DIR}/examples/netmgt-spool.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sendtrap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "sendtrap maintainers <maintainers@sendtrap.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "send network-management traps as SNMP notifications")
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt CPACK_PACKAGE_DESCRIPTION)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds libc; libnettle.so.8 is opened with dlopen, and only
# for SNMPv3, so its package has to be named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libnettle8)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Files only the package carries: copyright and changelog.Debian.gz.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
set(CPACK_SENDTRAP_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_SENDTRAP_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_SENDTRAP_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

include(CPack)
