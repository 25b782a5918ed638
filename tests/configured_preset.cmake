# Fails where ctest was started with one test preset (TORVANE_TEST_PRESET)
# in a tree that another configure preset made last (CONFIGURED): memcheck
# and native make the one tree build/native.
if(DEFINED ENV{TORVANE_TEST_PRESET} AND NOT "$ENV{TORVANE_TEST_PRESET}" STREQUAL "${CONFIGURED}")
  message(FATAL_ERROR "this tree was configured by the preset \"${CONFIGURED}\", not "
    "\"$ENV{TORVANE_TEST_PRESET}\": run cmake --preset $ENV{TORVANE_TEST_PRESET} first")
endif()
