# Run by CPack in the staging folder before the .deb is built: Debian wants
# the man page compressed, the license as the machine-readable copyright
# file, and a compressed changelog, in place of the plain install's files.
cmake_policy(VERSION 3.25)
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

# gzip -9n: the best compression and no time stamp, as lintian checks.
function(compress file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endfunction()

compress(${root}/share/man/man1/msd.1)

# The MIT license is "Expat" in Debian's copyright format.
file(STRINGS ${CPACK_RESOURCE_FILE_LICENSE} lines)
list(REMOVE_AT lines 0 1 2 3)  # title, blank, copyright line, blank
set(license "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    string(APPEND license " .\n")
  else()
    string(APPEND license " ${line}\n")
  endif()
endforeach()
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: 2026 ${CPACK_PACKAGE_VENDOR}
License: Expat
${license}")
file(REMOVE ${doc}/LICENSE)

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
compress(${doc}/changelog)
