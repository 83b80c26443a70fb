# The installed Orrindel (layout in OrrindelLayout.cmake) and its Debian package, made by CPack:
# scripts/package builds the target orrindel_package_files, then runs cpack.

set(ORN_PACKAGE_MAINTAINER "Orrindel maintainers <orrindel@example.net>"
    CACHE STRING "Maintainer named in the Debian package")
set(orn_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(orn_package_build ${PROJECT_BINARY_DIR}/package-files)

# Programs and libraries. Each finds the private libraries by a path relative to itself, so the
# installed files work wherever they are unpacked.
orn_relative_to(orn_libdir_from_bindir ${ORN_INSTALL_BINDIR} ${ORN_INSTALL_LIBDIR})
orn_relative_to(orn_libdir_from_runner ${ORN_INSTALL_HOSTDIR}/Runner.app ${ORN_INSTALL_LIBDIR})
set_target_properties(orrindel_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${orn_libdir_from_bindir}")
set_target_properties(orrindel_runner PROPERTIES INSTALL_RPATH "$ORIGIN/${orn_libdir_from_runner}")
set_target_properties(orrindel PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS orrindel_cli RUNTIME DESTINATION ${ORN_INSTALL_BINDIR})
# Loaded, never run: not executable.
install(TARGETS orrindel orrindel_platform
        LIBRARY DESTINATION ${ORN_INSTALL_LIBDIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS orrindel_runner RUNTIME DESTINATION ${ORN_INSTALL_HOSTDIR}/Runner.app)
install(FILES ${PROJECT_BINARY_DIR}/host/Runner.app/Info.json DESTINATION ${ORN_INSTALL_HOSTDIR}/Runner.app)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/drives/ DESTINATION ${ORN_INSTALL_DRIVESDIR} FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/schema/report.schema.json DESTINATION ${ORN_INSTALL_DATADIR})

# orrindel receive as a service: the unit where the system's own units are, its settings in
# /etc/orrindel (kept over upgrades), an example of the codes file.
install(FILES ${orn_packaging}/orrindel-receive.service DESTINATION /lib/systemd/system)
install(FILES ${orn_packaging}/receive.conf DESTINATION /etc/orrindel)
install(FILES ${orn_packaging}/codes.example DESTINATION ${ORN_INSTALL_DOCDIR}/examples)

# Manual pages, written by help2man from the command's own --help, with the sections its help
# lacks from packaging/man/.
find_program(ORN_HELP2MAN help2man REQUIRED)
set(orn_man_pages
    "|drives, uploads, receives and reads Halvora probe reports"
    "drive|runs a drive of the simulated Halvora host with the probe injected"
    "upload|uploads a saved report to a receiver, as the probe does"
    "receive|the report server: receives, checks and keeps the probe's reports"
    "report|validates, summarises and draws a report")
set(orn_man_files "")
foreach(entry IN LISTS orn_man_pages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 subcommand)
  list(GET fields 1 summary)
  set(page orrindel)
  if(subcommand)
    set(page orrindel-${subcommand})
  endif()
  set(include ${orn_packaging}/man/${page}.h2m)
  set(output ${orn_package_build}/man/${page}.1.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${orn_package_build}/man
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ORN_HELP2MAN} -DCOMMAND=$<TARGET_FILE:orrindel_cli>
            -DSUBCOMMAND=${subcommand} -DVERSION=${ORN_VERSION} -DSUMMARY=${summary} -DINCLUDE=${include}
            -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/OrrindelManPage.cmake
    DEPENDS orrindel_cli ${include} ${PROJECT_SOURCE_DIR}/cmake/OrrindelManPage.cmake
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  list(APPEND orn_man_files ${output})
endforeach()
add_custom_target(orrindel_man ALL DEPENDS ${orn_man_files})
install(FILES ${orn_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's own documents: copyright, and a changelog naming the version and the commit built.
if(ORN_VERSION MATCHES "\\.([0-9a-f]+)$")
  set(ORN_CHANGELOG_ENTRY "Built from commit ${CMAKE_MATCH_1}.")
else()
  set(ORN_CHANGELOG_ENTRY "Release ${PROJECT_VERSION}.")
endif()
configure_file(${orn_packaging}/debian/changelog.in ${orn_package_build}/changelog @ONLY)
add_custom_command(
  OUTPUT ${orn_package_build}/changelog.gz
  COMMAND gzip -9nkf ${orn_package_build}/changelog
  DEPENDS ${orn_package_build}/changelog
  VERBATIM)
add_custom_target(orrindel_package_documents ALL DEPENDS ${orn_package_build}/changelog.gz)
install(FILES ${orn_packaging}/debian/copyright ${orn_package_build}/changelog.gz
        DESTINATION ${ORN_INSTALL_DOCDIR})

# Everything the package holds, built.
add_custom_target(orrindel_package_files)
add_dependencies(orrindel_package_files orrindel_cli orrindel_runner orrindel orrindel_platform orrindel_man
                 orrindel_package_documents)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orrindel)
set(CPACK_PACKAGE_VERSION ${ORN_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "diagnostic probe for the Halvora app, with its command and report server
Orrindel records what the Halvora navigation app's floating picture-in-picture
view and everything around it do over a drive, and uploads one bounded JSON
report over HTTPS.
.
This package holds the orrindel command: drives of a simulated Halvora host
with the probe injected, uploads, the report server (orrindel receive, also as
the systemd service orrindel-receive, installed but not started) and the report
reader with its page.")
# The report page inlines Debian's Chart.js, read when the page is made.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-chart.js")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${ORN_INSTALL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${orn_packaging}/debian/conffiles ${orn_packaging}/debian/postinst ${orn_packaging}/debian/prerm
    ${orn_packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The upload code is a secret: a package of a build that carries one is refused.
if(ORN_UPLOAD_CODE STREQUAL "")
  set(CPACK_ORN_CARRIES_UPLOAD_CODE OFF)
else()
  set(CPACK_ORN_CARRIES_UPLOAD_CODE ON)
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OrrindelPackageCheck.cmake)
include(CPack)
