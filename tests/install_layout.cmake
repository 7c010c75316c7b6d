# cmake -DBUILD=... -DPREFIX=... -P install_layout.cmake
# Installs the build into PREFIX and checks it holds exactly the files a
# user gets: no test, benchmark or fuzz program.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB_RECURSE files RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT files)
# The Python module's compiled part is named for the interpreter
# (_core.cpython-311-x86_64-linux-gnu.so).
set(module_regex "^lib/python3/dist-packages/msd/_core\\.cpython-[0-9]+-[^/]*\\.so$")
set(module ${files})
list(FILTER module INCLUDE REGEX ${module_regex})
list(FILTER files EXCLUDE REGEX ${module_regex})
list(LENGTH module modules)
if(PYTHON AND NOT modules EQUAL 1)
  message(FATAL_ERROR "expected one compiled module, installed: ${module}")
endif()
set(expected
  bin/msd
  share/bash-completion/completions/msd
  share/doc/msd/LICENSE
  share/doc/msd/README.md
  share/doc/msd/doc/development.md
  share/doc/msd/doc/msd-mixture.png
  share/doc/msd/doc/performance.md
  share/doc/msd/doc/python.md
  share/doc/msd/doc/reliability.md
  share/man/man1/msd.1)
if(PYTHON)
  list(APPEND expected lib/python3/dist-packages/msd/__init__.py lib/python3/dist-packages/msd/ase.py
       lib/python3/dist-packages/msd/mdanalysis.py)
  list(SORT expected)
endif()
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${files}\nexpected:\n  ${expected}")
endif()
file(REMOVE_RECURSE ${PREFIX})
