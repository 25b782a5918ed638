cmake_minimum_required(VERSION 3.25)
# Makes the Wine prefix: wineboot, then waits for the server to finish.
# ENV is the "|"-joined NAME=VALUE settings to run Wine with. No shell
# comes between, so that no folder name can change the commands.
string(REPLACE "|" ";" settings "${ENV}")
foreach(setting IN LISTS settings)
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${setting}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
execute_process(COMMAND ${WINE} wineboot --init COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${WINESERVER} --wait COMMAND_ERROR_IS_FATAL ANY)
