# Debian packages the build needs. On a fresh machine configure installs the
# missing ones (we run as root there); with MSD_INSTALL_PACKAGES=OFF, or
# without root, it stops with the exact apt-get line instead.
option(MSD_INSTALL_PACKAGES "Install missing Debian packages at configure time" ON)

# Packages that hold libraries the executables link, or their headers with
# arch-specific parts. In a cross build (the toolchain file sets
# MSD_TARGET_DEBIAN_ARCH, e.g. arm64) they are installed for the target
# (libzstd-dev:arm64), after `dpkg --add-architecture`. Add each new library
# package here as well as to its msd_require_packages call.
set(MSD_TARGET_LIBRARY_PACKAGES zlib1g-dev libzstd-dev libfftw3-dev libpng-dev libnetcdf-dev libhdf5-dev)

function(msd_require_packages)
  find_program(MSD_DPKG_QUERY dpkg-query)
  if(NOT MSD_DPKG_QUERY)
    return()  # not Debian: find_package reports what is missing
  endif()
  set(missing)
  set(packages)
  # With a foreign architecture added (a cross build was set up here), a
  # library's -dev package of that architecture replaces the native one
  # where the two cannot be installed together (libnetcdf-dev, libhdf5-dev):
  # a native build then asks for its own architecture's.
  set(native)
  if(NOT MSD_TARGET_DEBIAN_ARCH)
    execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE foreign
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(foreign)
      execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  foreach(package IN LISTS ARGN)
    if(MSD_TARGET_DEBIAN_ARCH AND package IN_LIST MSD_TARGET_LIBRARY_PACKAGES)
      set(package ${package}:${MSD_TARGET_DEBIAN_ARCH})
    elseif(native AND package IN_LIST MSD_TARGET_LIBRARY_PACKAGES)
      set(package ${package}:${native})
    endif()
    list(APPEND packages ${package})
  endforeach()
  foreach(package IN LISTS packages)
    execute_process(COMMAND ${MSD_DPKG_QUERY} -W [=[-f=${Status}]=] ${package}
                    OUTPUT_VARIABLE status ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT status MATCHES "ok installed")
      list(APPEND missing ${package})
    endif()
  endforeach()
  if(NOT missing)
    return()
  endif()
  list(JOIN missing " " line)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT MSD_INSTALL_PACKAGES OR NOT uid STREQUAL "0")
    if(MSD_TARGET_DEBIAN_ARCH AND missing MATCHES ":${MSD_TARGET_DEBIAN_ARCH}(;|$)")
      set(line "${line}\n(after: dpkg --add-architecture ${MSD_TARGET_DEBIAN_ARCH} && apt-get update)")
    endif()
    message(FATAL_ERROR "missing Debian packages; install them with:\n  apt-get install -y ${line}")
  endif()
  message(STATUS "installing missing Debian packages: ${line}")
  if(MSD_TARGET_DEBIAN_ARCH AND missing MATCHES ":${MSD_TARGET_DEBIAN_ARCH}(;|$)")
    execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE foreign)
    if(NOT foreign MATCHES "(^|\n)${MSD_TARGET_DEBIAN_ARCH}(\n|$)")
      execute_process(COMMAND dpkg --add-architecture ${MSD_TARGET_DEBIAN_ARCH})
    endif()
  endif()
  execute_process(COMMAND apt-get update RESULT_VARIABLE failed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
                          apt-get install -y --no-install-recommends ${missing}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not install ${line}; install them with:\n  apt-get install -y ${line}")
  endif()
endfunction()
