# Runs msd on the bundled example under valgrind memcheck: any memory error
# or leak fails the test, and so does a table that differs from the golden one.
# Reports itself skipped where valgrind is not installed.
if(NOT VALGRIND)
  message("valgrind is not installed: skipped")
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB frames ${EXAMPLE}/traj.*)
file(COPY ${frames} DESTINATION ${WORK})

execute_process(
  COMMAND ${VALGRIND} --tool=memcheck --error-exitcode=1 --leak-check=full
          --errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=all
          ${MSD} traj. lj 51 256 100
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "memcheck failed (status ${status}):\n${report}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/MSD_lj ${EXAMPLE}/expected-MSD_lj
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "the table under valgrind differs from expected-MSD_lj")
endif()
string(REGEX MATCH "ERROR SUMMARY: [^\n]*" summary "${report}")
message("${summary}")
file(REMOVE_RECURSE ${WORK})
