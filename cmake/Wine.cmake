# Windows programs run under Wine, in a prefix of the build folder's own, so
# that tests never touch a user's prefix. 64-bit programs go straight to
# Wine's 64-bit loader (Debian keeps it in /usr/lib/wine), which needs no
# 32-bit program on the way: some kernels run none.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(TORVANE_WINE NAMES wine64 wine HINTS /usr/lib/wine REQUIRED)
else()
  find_program(TORVANE_WINE wine REQUIRED)
endif()
find_program(TORVANE_WINESERVER wineserver REQUIRED)
set(TORVANE_WINE_ENV
  WINEDEBUG=-all
  WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
  # No offer to install Mono or Gecko into the new prefix.
  WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${TORVANE_WINE_ENV} ${TORVANE_WINE})
set(TORVANE_WINE_FIXTURE wine_prefix)

# Makes the prefix once, before any test runs in it.
function(torvane_add_wine_prefix_test)
  list(JOIN TORVANE_WINE_ENV "|" settings)
  add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -DWINE=${TORVANE_WINE}
    -DWINESERVER=${TORVANE_WINESERVER} -DENV=${settings}
    -P ${PROJECT_SOURCE_DIR}/cmake/WinePrefix.cmake)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP ${TORVANE_WINE_FIXTURE} LABELS wine)
endfunction()
