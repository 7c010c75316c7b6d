# Installs the Python package folder whole or not at all: run by the
# install(CODE) of python/CMakeLists.txt, or by cmake -P with the same
# variables. A file not built stops it before any folder is made; the
# files are copied into <folder>.partial, which is renamed to the folder
# once every file is there (and removed when a copy fails), so that no
# folder that imports as an empty msd is ever left behind.
#
#   MSD_PY_FILES  the files, absolute
#   MSD_PY_DEST   the package folder, absolute (DESTDIR included)
#   MSD_PY_HINT   the command that builds the missing files
#   MSD_PY_STRIP  strip, for an install with CMAKE_INSTALL_DO_STRIP
foreach(msd_file IN LISTS MSD_PY_FILES)
  if(NOT EXISTS "${msd_file}")
    message(FATAL_ERROR "${msd_file} is not built: ${MSD_PY_HINT}, then install again")
  endif()
endforeach()
set(msd_partial "${MSD_PY_DEST}.partial")
file(REMOVE_RECURSE "${msd_partial}")
file(MAKE_DIRECTORY "${msd_partial}")
set(msd_installed "")
foreach(msd_file IN LISTS MSD_PY_FILES)
  get_filename_component(msd_name "${msd_file}" NAME)
  file(COPY_FILE "${msd_file}" "${msd_partial}/${msd_name}" RESULT msd_copied)
  if(NOT msd_copied STREQUAL "0")
    file(REMOVE_RECURSE "${msd_partial}")
    message(FATAL_ERROR "cannot install ${MSD_PY_DEST}/${msd_name}: ${msd_copied}")
  endif()
  if(CMAKE_INSTALL_DO_STRIP AND MSD_PY_STRIP AND msd_name MATCHES "\\.so$")
    execute_process(COMMAND "${MSD_PY_STRIP}" --strip-unneeded "${msd_partial}/${msd_name}")
  endif()
  list(APPEND msd_installed "${MSD_PY_DEST}/${msd_name}")
endforeach()
file(REMOVE_RECURSE "${MSD_PY_DEST}")
file(RENAME "${msd_partial}" "${MSD_PY_DEST}")
message(STATUS "Installing: ${MSD_PY_DEST}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${msd_installed})
