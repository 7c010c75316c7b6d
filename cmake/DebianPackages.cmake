# Debian packages the build needs, listed once in debian-packages.txt. On a
# fresh machine configure installs the missing ones (we run as root there);
# with MSD_INSTALL_PACKAGES=OFF, or without root, it stops with the exact
# apt-get line instead.
option(MSD_INSTALL_PACKAGES "Install missing Debian packages at configure time" ON)
set(MSD_PACKAGE_LIST ${CMAKE_CURRENT_LIST_DIR}/debian-packages.txt)
# Where a cross build unpacks the target's copies of the "headers="
# packages (see debian-packages.txt).
set(MSD_TARGET_ROOT ${CMAKE_BINARY_DIR}/target-root)

# The packages of one part of debian-packages.txt, in out_names, and for a
# cross build the target copy each needs, in out_targets: "target",
# "headers=RUNTIME" or "-" (the build machine's own).
function(msd_packages_of part out_names out_targets)
  file(STRINGS ${MSD_PACKAGE_LIST} lines REGEX "^[^#]")
  set(names)
  set(targets)
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields count)
    if(count LESS 2 OR count GREATER 3)
      message(FATAL_ERROR "${MSD_PACKAGE_LIST}: not 'package part [target]': ${line}")
    endif()
    list(GET fields 1 line_part)
    if(NOT line_part STREQUAL part)
      continue()
    endif()
    list(GET fields 0 name)
    set(target -)
    if(count EQUAL 3)
      list(GET fields 2 target)
    endif()
    list(APPEND names ${name})
    list(APPEND targets ${target})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${MSD_PACKAGE_LIST} lists no package of the part '${part}'")
  endif()
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_targets} ${targets} PARENT_SCOPE)
endfunction()

# Installs (or asks for) the packages of each part given.
function(msd_require_packages)
  find_program(MSD_DPKG_QUERY dpkg-query)
  if(NOT MSD_DPKG_QUERY)
    return()  # not Debian: find_package reports what is missing
  endif()
  # With a foreign architecture added (a cross build was set up here), a
  # native build names its own architecture's library packages, so that an
  # arm64 one installed instead never counts as the native one.
  set(native)
  if(NOT MSD_TARGET_DEBIAN_ARCH)
    execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE foreign
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(foreign)
      execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  set(packages)
  set(unpack)  # "headers=" packages: package=runtime
  foreach(part IN LISTS ARGN)
    msd_packages_of(${part} names targets)
    foreach(name target IN ZIP_LISTS names targets)
      if(target STREQUAL "-")
        list(APPEND packages ${name})
      elseif(MSD_TARGET_DEBIAN_ARCH AND target STREQUAL "target")
        list(APPEND packages ${name}:${MSD_TARGET_DEBIAN_ARCH})
      elseif(MSD_TARGET_DEBIAN_ARCH)
        # Installing the target's -dev package would remove the native one
        # that every other build uses; its runtime installs beside it.
        string(REGEX REPLACE "^headers=" "" runtime ${target})
        list(APPEND packages ${runtime}:${MSD_TARGET_DEBIAN_ARCH})
        list(APPEND unpack ${name}=${runtime})
      elseif(native)
        list(APPEND packages ${name}:${native})
      else()
        list(APPEND packages ${name})
      endif()
    endforeach()
  endforeach()
  set(missing)
  foreach(package IN LISTS packages)
    execute_process(COMMAND ${MSD_DPKG_QUERY} -W [=[-f=${Status}]=] ${package}
                    OUTPUT_VARIABLE status ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT status MATCHES "ok installed")
      list(APPEND missing ${package})
    endif()
  endforeach()
  if(missing)
    msd_install_packages(${missing})
  endif()
  foreach(pair IN LISTS unpack)
    string(REPLACE "=" ";" pair ${pair})
    msd_unpack_for_target(${pair})
  endforeach()
endfunction()

function(msd_install_packages)
  list(JOIN ARGN " " line)
  set(foreign_missing FALSE)
  if(MSD_TARGET_DEBIAN_ARCH AND ARGN MATCHES ":${MSD_TARGET_DEBIAN_ARCH}(;|$)")
    set(foreign_missing TRUE)
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT MSD_INSTALL_PACKAGES OR NOT uid STREQUAL "0")
    if(foreign_missing)
      set(line "${line}\n(after: dpkg --add-architecture ${MSD_TARGET_DEBIAN_ARCH} && apt-get update)")
    endif()
    message(FATAL_ERROR "missing Debian packages; install them with:\n  apt-get install -y ${line}")
  endif()
  message(STATUS "installing missing Debian packages: ${line}")
  if(foreign_missing)
    execute_process(COMMAND dpkg --print-foreign-architectures OUTPUT_VARIABLE foreign)
    if(NOT foreign MATCHES "(^|\n)${MSD_TARGET_DEBIAN_ARCH}(\n|$)")
      execute_process(COMMAND dpkg --add-architecture ${MSD_TARGET_DEBIAN_ARCH})
    endif()
  endif()
  execute_process(COMMAND apt-get update RESULT_VARIABLE failed)
  # --no-remove: a package that could only come in by removing another
  # (a build of another preset needs it) fails the install instead.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
                          apt-get install -y --no-install-recommends --no-remove ${ARGN}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not install ${line} (apt says why above; configure never "
                        "removes a package, which another build may use); install them with:\n"
                        "  apt-get install -y ${line}")
  endif()
endfunction()

# Unpacks the target's copies of package and of its runtime, at the version
# of the runtime installed for the target, into MSD_TARGET_ROOT: the build
# takes the headers and the library's name from there.
function(msd_unpack_for_target package runtime)
  set(arch ${MSD_TARGET_DEBIAN_ARCH})
  execute_process(COMMAND ${MSD_DPKG_QUERY} -W [=[-f=${Version}]=] ${runtime}:${arch}
                  OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "[^A-Za-z0-9.+~-]" "_" stamp_version "${version}")
  set(stamp ${MSD_TARGET_ROOT}/.unpacked-${package}-${stamp_version})
  if(EXISTS ${stamp})
    return()
  endif()
  set(debs ${CMAKE_BINARY_DIR}/target-debs)
  file(REMOVE_RECURSE ${debs})
  file(MAKE_DIRECTORY ${debs})
  set(wanted ${package}:${arch}=${version} ${runtime}:${arch}=${version})
  execute_process(COMMAND apt-get download ${wanted} WORKING_DIRECTORY ${debs}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE errors)
  file(GLOB files ${debs}/*.deb)
  list(LENGTH files count)
  if(failed OR NOT count EQUAL 2)
    list(JOIN wanted " " line)
    message(FATAL_ERROR "could not download ${line} to unpack its headers:\n${errors}"
                        "with the target's package lists (dpkg --add-architecture ${arch} && "
                        "apt-get update), run in ${debs}:\n  apt-get download ${line}")
  endif()
  foreach(deb IN LISTS files)
    execute_process(COMMAND dpkg-deb -x ${deb} ${MSD_TARGET_ROOT} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not unpack ${deb} into ${MSD_TARGET_ROOT}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${debs})
  file(TOUCH ${stamp})
endfunction()
