# Installs the manual pages with the data folder of the actual prefix filled
# in (the prefix of `cmake --install --prefix` too), and for each file that
# pellix-files(5) describes a page of its own name that leads there, so that
# `man plxarea.ini` finds it.
#
# Set by the caller: PELLIX_MAN_PAGES (the source pages), PELLIX_MANDIR and
# PELLIX_DATADIR (relative to the prefix), PELLIX_FILE_PAGES (the file names).
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(page IN LISTS PELLIX_MAN_PAGES)
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[0-9]$" section "${name}")
  file(READ "${page}" text)
  string(REPLACE "@DATADIR@" "${prefix}/${PELLIX_DATADIR}" text "${text}")
  set(dir "$ENV{DESTDIR}${prefix}/${PELLIX_MANDIR}/man${section}")
  file(MAKE_DIRECTORY "${dir}")
  message(STATUS "Installing: ${dir}/${name}")
  file(WRITE "${dir}/${name}" "${text}")
endforeach()
foreach(name IN LISTS PELLIX_FILE_PAGES)
  set(dir "$ENV{DESTDIR}${prefix}/${PELLIX_MANDIR}/man5")
  message(STATUS "Installing: ${dir}/${name}.5")
  file(WRITE "${dir}/${name}.5" ".so man5/pellix-files.5\n")
endforeach()
