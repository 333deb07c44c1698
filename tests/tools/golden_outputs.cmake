# Solves both bundled runs with every output (--boxes --svg --png), and certified with its
# boxes and estimates, and compares the SHA-256 of each file written with
# tests/tools/golden/bundled-outputs.sha256: the outputs must stay byte-identical unless a
# change means them to differ.
#
# A change that alters an output on purpose updates the list and says why in its commit:
#   cmake -DBATCH=build/tools/batch/tavrel-batch -DSOURCE=. -DOUT=/tmp/golden -DUPDATE=ON \
#         -P tests/tools/golden_outputs.cmake
# then review `git diff tests/tools/golden` (only the files meant to change may move).
#
# Variables: BATCH (the tavrel-batch program), SOURCE (the repository), OUT (a scratch
# folder, emptied first), UPDATE (rewrite the list instead of comparing).

set(golden ${SOURCE}/tests/tools/golden/bundled-outputs.sha256)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(n 1 2)
  execute_process(
    COMMAND ${BATCH} solve ${SOURCE}/data/data_testcase${n}.txt --out ${OUT}/t${n}
            --boxes ${OUT}/t${n}-boxes.csv --svg --png --quiet
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tavrel-batch solve on data_testcase${n}.txt exited with ${status}")
  endif()
  # Certified paving rounds every bound outward: its boxes are held to the bit as well.
  execute_process(
    COMMAND ${BATCH} solve ${SOURCE}/data/data_testcase${n}.txt --out ${OUT}/c${n}
            --boxes ${OUT}/c${n}-boxes.csv --certified --no-images --quiet
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tavrel-batch solve --certified on data_testcase${n}.txt exited with ${status}")
  endif()
endforeach()

file(GLOB_RECURSE written RELATIVE ${OUT} ${OUT}/*)
# The list of files a run wrote records their inodes and times, which differ every run.
list(FILTER written EXCLUDE REGEX "(^|/)\\.tavrel-outputs$")
list(SORT written)
set(list "")
foreach(f ${written})
  file(SHA256 ${OUT}/${f} hash)
  string(APPEND list "${hash}  ${f}\n")
endforeach()

if(UPDATE)
  file(WRITE ${golden} "${list}")
  message(STATUS "wrote ${golden}")
  return()
endif()

file(READ ${golden} want)
if(NOT list STREQUAL want)
  file(WRITE ${OUT}/got.sha256 "${list}")
  execute_process(COMMAND diff ${golden} ${OUT}/got.sha256 OUTPUT_VARIABLE changes)
  message(FATAL_ERROR "outputs differ from the golden list (< golden, > now):\n${changes}"
                      "If the change is meant, update the list (see the top of this script).")
endif()
