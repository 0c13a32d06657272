# The Wine prefix of a test run.
#   cmake -DACTION=setup|cleanup -DPREFIX=<folder> -DWINE=<loader> -DWINESERVER=<server> -P wine_prefix.cmake
# setup: ends what a former run may have left in the prefix, removes it, makes it afresh and starts
#        its server.
# cleanup: ends the prefix's wineserver and every Windows process of the prefix.
# WINEPREFIX (the same folder), WINEDEBUG and WINEDLLOVERRIDES come from the test's environment.
if(NOT PREFIX OR NOT WINE OR NOT WINESERVER)
  message(FATAL_ERROR "PREFIX, WINE and WINESERVER are required")
endif()
if(NOT "$ENV{WINEPREFIX}" STREQUAL "${PREFIX}")
  message(FATAL_ERROR "WINEPREFIX must be ${PREFIX}, not '$ENV{WINEPREFIX}'")
endif()

if(EXISTS "${PREFIX}")
  execute_process(COMMAND ${WINESERVER} -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
endif()

if(ACTION STREQUAL "setup")
  file(REMOVE_RECURSE "${PREFIX}")
  file(MAKE_DIRECTORY "${PREFIX}")
  # The server is started first and stays ten minutes after its last program, so the prefix's
  # service processes keep running between the tests and a module starts in a fraction of a second
  # instead of seconds; the cleanup ends it, and it ends by itself when a run is cut short. The
  # boot then makes the prefix and starts the services. Everything runs with its output on
  # /dev/null: a service started by a test's first module would inherit that test's output and
  # keep CTest waiting until the service ends.
  execute_process(COMMAND ${WINESERVER} -p600 RESULT_VARIABLE result OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "wineserver -p600 for ${PREFIX} failed: ${result}")
  endif()
  execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE result OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  TIMEOUT 200)
  if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/drive_c/windows")
    message(FATAL_ERROR "wineboot -i in ${PREFIX} failed: ${result}")
  endif()
  message(STATUS "Wine prefix ready: ${PREFIX}")
elseif(NOT ACTION STREQUAL "cleanup")
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
