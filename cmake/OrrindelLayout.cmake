# Where an installed Orrindel keeps its files, relative to the installation prefix (/usr in the
# Debian package): the command in bin/, the probe and the device layer in a private library folder
# of the architecture, the simulated host beside it in lib/orrindel/, the shipped drives and the
# report schema in share/orrindel/. The installed command finds the others relative to its own
# folder, so the same layout works under any prefix, or unpacked into any folder.
include(GNUInstallDirs)

set(ORN_INSTALL_BINDIR bin)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ORN_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/orrindel)
else()
  set(ORN_INSTALL_LIBDIR lib/orrindel/lib)
endif()
set(ORN_INSTALL_HOSTDIR lib/orrindel)
set(ORN_INSTALL_DATADIR share/orrindel)
set(ORN_INSTALL_DRIVESDIR ${ORN_INSTALL_DATADIR}/drives)
set(ORN_INSTALL_DOCDIR share/doc/orrindel)

# orn_relative_to(OUT FROM TO): the path of prefix-relative TO seen from prefix-relative FROM.
function(orn_relative_to out from to)
  file(RELATIVE_PATH relative /prefix/${from} /prefix/${to})
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# What the installed command looks for, relative to its own folder.
orn_relative_to(ORN_RUNNER_FROM_BINDIR ${ORN_INSTALL_BINDIR} ${ORN_INSTALL_HOSTDIR}/Runner.app/Runner)
orn_relative_to(ORN_PROBE_FROM_BINDIR ${ORN_INSTALL_BINDIR} ${ORN_INSTALL_LIBDIR}/Orrindel.so)
orn_relative_to(ORN_DRIVES_FROM_BINDIR ${ORN_INSTALL_BINDIR} ${ORN_INSTALL_DRIVESDIR})
