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

# Wine runs every program elevated, and the elevated tool loads no library
# from a folder that anyone may change: below such a folder (/tmp, say) the
# tests and the tool under Wine would fail on every library, so the
# configure says so in one line, with what to do.
set(folder ${CMAKE_BINARY_DIR})
while(TRUE)
  execute_process(COMMAND find ${folder} -maxdepth 0 -perm -0002 OUTPUT_VARIABLE open
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(open)
    message(NOTICE "Torvane: ${folder} may be changed by anyone, and Wine runs every program "
      "elevated, and elevated torvane-host.exe loads no library below such a folder, so this "
      "tree's tests and tool under Wine fail; clone the project below a folder of your own, or run "
      "scripts/test, which tests a copy of the checkout")
    break()
  endif()
  get_filename_component(above ${folder} DIRECTORY)
  if(above STREQUAL folder)
    break()
  endif()
  set(folder ${above})
endwhile()
