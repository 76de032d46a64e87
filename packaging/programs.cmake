# sendtrap_install_program(TARGET): installs a program of the project into
# bin, in the install component `programs`, which is the Debian package
# `sendtrap` (packaging/package.cmake): every program installed this way
# goes into that package.  The global property SENDTRAP_PROGRAMS lists them
# for the package test, which expects each with its page in section 1.
#
# The program finds libnetmgt through its RUNPATH, from the build tree and
# from an installed tree alike.  Installed under /usr (as the package is)
# the library lies where the dynamic loader looks by itself and Debian
# allows no RUNPATH, so the installed copy loses it.
function(sendtrap_install_program target)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${SENDTRAP_RUNPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  set(installed "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?$\")
      file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\")
    endif()" COMPONENT programs)
  set_property(GLOBAL APPEND PROPERTY SENDTRAP_PROGRAMS ${target})
endfunction()
