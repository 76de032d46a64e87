# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once every component is staged in
# ${CPACK_TEMPORARY_DIRECTORY}/<component>, before the packages are packed:
# - each package's /usr/share/doc/<package>/copyright (machine-readable,
#   the licence from LICENSE) and changelog.Debian.gz, which a source
#   install has no use for;
# - the dependencies dpkg-shlibdeps finds: the library's (libc6), and the
#   programs' (libc6, and the library package at this very version, through
#   a shlibs line that says so).  Variables set here are those CPack packs
#   with.
if(NOT CPACK_SENDTRAP_LIBDIR STREQUAL CPACK_SENDTRAP_MULTIARCH_LIBDIR)
  message(FATAL_ERROR
    "The Debian packages put the library in /usr/${CPACK_SENDTRAP_MULTIARCH_LIBDIR}, "
    "but this build installs it in ${CPACK_SENDTRAP_LIBDIR}: configure the build "
    "with -DCMAKE_INSTALL_PREFIX=/usr (or -DCMAKE_INSTALL_LIBDIR=${CPACK_SENDTRAP_MULTIARCH_LIBDIR}).")
endif()
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")

# The copyright file, its licence text taken from LICENSE as a field's
# continuation lines (a blank line becomes " .").
file(READ "${CPACK_SENDTRAP_PACKAGING_DIR}/copyright.in" copyright)
file(READ "${CPACK_SENDTRAP_LICENSE}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "([^\n]*\n)" " \\1" license "${license}")
string(APPEND copyright "${license}")

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" c)
  set(doc "${stage}/${component}${prefix}/share/doc/${CPACK_DEBIAN_${c}_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${doc}")
  file(WRITE "${doc}/copyright" "${copyright}")
  execute_process(COMMAND gzip -9n -c "${CPACK_SENDTRAP_PACKAGING_DIR}/changelog.Debian"
                  OUTPUT_FILE "${doc}/changelog.Debian.gz"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# shlibdeps(VAR [OPTION...] FILE...): the dependencies dpkg-shlibdeps finds
# for the files, run where it wants to be, beside an (empty) debian/control.
set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${scratch}")
file(WRITE "${scratch}/debian/control" "")
function(shlibdeps var)
  execute_process(COMMAND dpkg-shlibdeps -O ${ARGN}
                  WORKING_DIRECTORY "${scratch}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps ${ARGN} failed:\n${err}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" out "${out}")
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

set(libdir "${prefix}/${CPACK_SENDTRAP_LIBDIR}")
set(soname "libnetmgt.so.${CPACK_SENDTRAP_SOVERSION}")
shlibdeps(library_depends "${stage}/runtime${libdir}/${soname}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${library_depends}, ${CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS}")

# The programs find the staged library in a tree of its own whose DEBIAN/shlibs
# names the library package at exactly this version.
set(libroot "${scratch}/libnetmgt")
file(MAKE_DIRECTORY "${libroot}${libdir}")
file(COPY "${stage}/runtime${libdir}/" DESTINATION "${libroot}${libdir}")
file(WRITE "${libroot}/DEBIAN/shlibs"
     "libnetmgt ${CPACK_SENDTRAP_SOVERSION} ${CPACK_SENDTRAP_LIBRARY_PACKAGE} (= ${CPACK_SENDTRAP_DEB_VERSION})\n")
file(GLOB programs "${stage}/programs${prefix}/bin/*")
shlibdeps(programs_depends "-l${libroot}${libdir}" ${programs})
if(NOT programs_depends MATCHES "(^|, )${CPACK_SENDTRAP_LIBRARY_PACKAGE} \\(= ")
  message(FATAL_ERROR "the programs do not depend on ${CPACK_SENDTRAP_LIBRARY_PACKAGE}: ${programs_depends}")
endif()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${programs_depends}")
file(REMOVE_RECURSE "${scratch}")
