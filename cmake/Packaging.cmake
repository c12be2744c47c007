# Installing and packaging: the two programs, their manual pages and the
# documents, by `cmake --install`, and a Debian package of the same by
# `cpack -G DEB` with its dependencies worked out from the binaries
# (dpkg-shlibdeps, of dpkg-dev).
include(GNUInstallDirs)
set(VEK_PACKAGE_NAME vek-mnu)  # Debian names take no underscore
set(VEK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VEK_PACKAGE_NAME})

install(TARGETS vek_mnu vekdata RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages go compressed, as man and Debian expect them.
set(vek_man_pages)
foreach(page vek_mnu.1 vekdata.1)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page} > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND vek_man_pages ${gz})
endforeach()
add_custom_target(vek_man_pages ALL DEPENDS ${vek_man_pages})
install(FILES ${vek_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/front-desk.md docs/keys.md DESTINATION ${VEK_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VEK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front-office program of a medical practice")
set(CPACK_PACKAGE_DESCRIPTION "A full-screen text-mode program (80 x 25) with the suite's main menu, the appointment book, patient recalls with labels and letters, and dialing through a modem; vekdata makes, imports, exports, checks and copies its data files.")
set(VEK_PACKAGE_MAINTAINER "VEK_MNU maintainers <vek-mnu@localhost>" CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${VEK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs load libpq and libcups when first needed (dlopen), so the
# binaries do not name them; shlibdeps adds its findings to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5, libcups2")
# lp and lpoptions set up the queues and their options.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
