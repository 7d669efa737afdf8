# Installs the manual pages and the samples with the folders of the actual
# prefix filled in (the prefix of `cmake --install --prefix` too): @BINDIR@
# becomes the folder of the programs, @DATADIR@ the data folder. For each
# file that pellix-files(5) describes it installs a page of its own name
# that leads there, so that `man plxarea.ini` finds it.
#
# Set by the caller: PELLIX_MAN_PAGES and PELLIX_SAMPLES (the source files),
# PELLIX_BINDIR, PELLIX_MANDIR and PELLIX_DATADIR (relative to the prefix),
# PELLIX_FILE_PAGES (the file names).
set(prefix "${CMAKE_INSTALL_PREFIX}")

# Writes Source into the folder Dir below the prefix, the folders filled in.
function(install_filled Source Dir)
  get_filename_component(name "${Source}" NAME)
  file(READ "${Source}" text)
  string(REPLACE "@BINDIR@" "${prefix}/${PELLIX_BINDIR}" text "${text}")
  string(REPLACE "@DATADIR@" "${prefix}/${PELLIX_DATADIR}" text "${text}")
  set(target "$ENV{DESTDIR}${prefix}/${Dir}")
  file(MAKE_DIRECTORY "${target}")
  message(STATUS "Installing: ${target}/${name}")
  file(WRITE "${target}/${name}" "${text}")
endfunction()

foreach(page IN LISTS PELLIX_MAN_PAGES)
  string(REGEX MATCH "[0-9]$" section "${page}")
  install_filled("${page}" "${PELLIX_MANDIR}/man${section}")
endforeach()
foreach(sample IN LISTS PELLIX_SAMPLES)
  install_filled("${sample}" "${PELLIX_DATADIR}/pellix/samples")
endforeach()
foreach(name IN LISTS PELLIX_FILE_PAGES)
  set(dir "$ENV{DESTDIR}${prefix}/${PELLIX_MANDIR}/man5")
  message(STATUS "Installing: ${dir}/${name}.5")
  file(WRITE "${dir}/${name}.5" ".so man5/pellix-files.5\n")
endforeach()
