# Run by CPack in the package's staging tree before it packs it
# (CPACK_PRE_BUILD_SCRIPTS): the documents Debian wants in
# /usr/share/doc/<package> that a source install has no use for.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_SENDTRAP_DOCDIR}")
file(MAKE_DIRECTORY "${doc}")

# The machine-readable copyright file, its licence text taken from LICENSE
# as a field's continuation lines (a blank line becomes " .").
file(READ "${CPACK_SENDTRAP_PACKAGING_DIR}/copyright.in" copyright)
file(READ "${CPACK_SENDTRAP_LICENSE}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "([^\n]*\n)" " \\1" license "${license}")
string(APPEND copyright "${license}")
file(WRITE "${doc}/copyright" "${copyright}")

execute_process(COMMAND gzip -9n -c "${CPACK_SENDTRAP_PACKAGING_DIR}/changelog.Debian"
                OUTPUT_FILE "${doc}/changelog.Debian.gz"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
