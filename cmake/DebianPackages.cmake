# Debian packages the build needs. On a fresh machine configure installs the
# missing ones (we run as root there); with MSD_INSTALL_PACKAGES=OFF, or
# without root, it stops with the exact apt-get line instead.
option(MSD_INSTALL_PACKAGES "Install missing Debian packages at configure time" ON)

function(msd_require_packages)
  find_program(MSD_DPKG_QUERY dpkg-query)
  if(NOT MSD_DPKG_QUERY)
    return()  # not Debian: find_package reports what is missing
  endif()
  set(missing)
  foreach(package IN LISTS ARGN)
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
    message(FATAL_ERROR "missing Debian packages; install them with:\n  apt-get install -y ${line}")
  endif()
  message(STATUS "installing missing Debian packages: ${line}")
  execute_process(COMMAND apt-get update RESULT_VARIABLE failed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
                          apt-get install -y --no-install-recommends ${missing}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not install ${line}; install them with:\n  apt-get install -y ${line}")
  endif()
endfunction()
