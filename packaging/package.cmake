# The example configuration file, and the Debian packages: in the build
# directory, `cpack -G DEB` installs the project to /usr in a staging tree,
# one install component per package, and packs each as Debian splits a
# library:
#
#   component    package          what
#   runtime      libnetmgt1       the shared library (lib/<triplet>/libnetmgt.so.1.*)
#   development  libnetmgt-dev    headers, libnetmgt.so, netmgt.pc, the CMake
#                                 package, section 3 manual pages
#   programs     sendtrap         every program installed with
#                                 sendtrap_install_program, sections 1 and 5,
#                                 the MIB files, the example configuration
#   python       python3-netmgt   the Python package netmgt (pure Python:
#                                 Architecture all)
#
# The packages need the multiarch library directory: configure with
# -DCMAKE_INSTALL_PREFIX=/usr, where GNUInstallDirs makes
# CMAKE_INSTALL_LIBDIR lib/<triplet>; cpack refuses another one.  A new
# program joins the sendtrap package through sendtrap_install_program(NAME)
# and its page NAME.1 in man/CMakeLists.txt; the package test then expects
# both there (the @PROGRAM@ lines of tests/package/sendtrap.files).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/netmgt.conf.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
# A systemd timer that flushes the spool (netmgt-spool(1)).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/examples/netmgt-spool.service
              ${CMAKE_CURRENT_LIST_DIR}/examples/netmgt-spool.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT programs)

set(library_package libnetmgt${NETMGT_SOVERSION})
set(deb_release 1)
set(deb_version ${PROJECT_VERSION}-${deb_release})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sendtrap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "sendtrap maintainers <maintainers@sendtrap.example.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development programs python)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${deb_release})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The descriptions: a summary, then the paragraph every package shares and
# one of the package's own.
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt about)
function(sendtrap_deb_package component name section summary own)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  if(NOT name STREQUAL CPACK_PACKAGE_NAME)
    set(CPACK_DEBIAN_${c}_PACKAGE_SOURCE ${CPACK_PACKAGE_NAME} PARENT_SCOPE)
  endif()
  set(CPACK_DEBIAN_${c}_DESCRIPTION "${summary}\n${about}\n${own}" PARENT_SCOPE)
endfunction()

sendtrap_deb_package(runtime ${library_package} libs
  "library to send network-management traps as SNMP notifications"
  "This package carries the shared library.")
sendtrap_deb_package(development libnetmgt-dev libdevel
  "development files of libnetmgt, to send SNMP notifications"
  "This package carries the C and C++ headers (netmgt.h, netmgt.hpp), the
pkg-config and CMake package files and the manual pages of the library's
calls.")
sendtrap_deb_package(programs sendtrap net
  "send network-management traps as SNMP notifications"
  "This package carries the program sendtrap and its tools, the
NETMGT-TRAP-MIB module for receivers (with stand-ins for the IETF modules it
imports, which Debian ships only in non-free), their manual pages, the
configuration file's manual page and an example configuration file.")
sendtrap_deb_package(python python3-netmgt python
  "Python interface to libnetmgt, to send SNMP notifications"
  "This package carries the Python 3 module netmgt: sessions, every value
type, informs, SNMPv3 and asyncio, in pure Python over the shared library.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)

# Dependencies.  What dpkg-shlibdeps finds is added when the packages are
# made (packaging/debian_files.cmake): libc6 for each, and for the programs
# the library package, at this very version, from the shlibs line written
# there.  libnettle8 is opened with dlopen, for SNMPv3 only, so
# dpkg-shlibdeps cannot see it.  CPack's own dpkg-shlibdeps stays off: run
# on the library, it would also add postinst and postrm scripts calling
# ldconfig, where the trigger below does that work.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libnettle8)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${library_package} (= ${deb_version})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${library_package} (= ${deb_version}), python3")
# The module's byte code is made when it is installed and removed before
# it is, as dh_python3 does.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/python3-netmgt/postinst
    ${CMAKE_CURRENT_LIST_DIR}/python3-netmgt/prerm)

# The library package's control files: shlibs, symbols (each symbol with
# the version that brought it) and the ldconfig trigger.
set(control_dir ${CMAKE_CURRENT_BINARY_DIR}/${library_package}-control)
file(WRITE ${control_dir}/shlibs
     "libnetmgt ${NETMGT_SOVERSION} ${library_package} (>= ${PROJECT_VERSION})\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/libnetmgt.symbols.in ${control_dir}/symbols @ONLY)
file(WRITE ${control_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${control_dir}/shlibs ${control_dir}/symbols ${control_dir}/triggers)

# Run by CPack once every component is staged: each package's copyright and
# changelog.Debian.gz, and the dependencies found by dpkg-shlibdeps.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
set(CPACK_SENDTRAP_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_SENDTRAP_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SENDTRAP_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_SENDTRAP_MULTIARCH_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(CPACK_SENDTRAP_LIBRARY_PACKAGE ${library_package})
set(CPACK_SENDTRAP_SOVERSION ${NETMGT_SOVERSION})
set(CPACK_SENDTRAP_DEB_VERSION ${deb_version})

include(CPack)
