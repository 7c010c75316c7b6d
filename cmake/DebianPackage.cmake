# `cpack -G DEB` in the build folder makes msd_<version>_<arch>.deb.
# Depends comes from dpkg-shlibdeps (dpkg-dev). The files Debian's policy
# wants in place of the plain install (a compressed man page, the copyright
# file, a changelog) are made in the staging folder by debian_staging.cmake.
if(NOT CMAKE_CROSSCOMPILING)
  msd_require_packages(deb)
endif()

set(CPACK_PACKAGE_NAME msd)
set(CPACK_PACKAGE_VENDOR "the msd developers")
set(CPACK_PACKAGE_CONTACT "the msd developers <msd@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "mean squared displacement of every bead of a molecular-dynamics trajectory")
set(CPACK_PACKAGE_DESCRIPTION
    "msd reads a numbered series of LAMMPS-style text frame files of particles in a
periodic box, unwraps every bead's position with the box lengths and image
counts, and writes the mean squared displacement of every bead for every lag,
averaged over all time origins and computed exactly by a direct sum, to a
text table. Results are bit for bit the same for every thread count.")
if(MSD_PYTHON_DEBIAN_DEPENDS)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
The Python module msd computes the same from numpy arrays or dump frames.")
  # dpkg-shlibdeps adds the libraries' packages to these.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${MSD_PYTHON_DEBIAN_DEPENDS})
endif()
# msd loads the netCDF and HDF5 libraries by their sonames when it reads a
# NetCDF or an H5MD file, which dpkg-shlibdeps cannot see: the packages
# that hold them are named here.
get_filename_component(msd_netcdf_dir ${MSD_NETCDF_LINK} DIRECTORY)
foreach(msd_loaded IN ITEMS ${msd_netcdf_dir}/${MSD_NETCDF_SONAME} ${MSD_HDF5_DIR}/${MSD_HDF5_SONAME})
  execute_process(COMMAND dpkg-query -S ${msd_loaded}
                  OUTPUT_VARIABLE msd_loaded_owner ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[^:]+" msd_loaded_package "${msd_loaded_owner}")
  if(NOT msd_loaded_package)
    continue()
  elseif(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${msd_loaded_package}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS ${msd_loaded_package})
  endif()
endforeach()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(MSD_DEBIAN_STAGING_SOURCE ${CMAKE_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_staging.cmake)
include(CPack)
