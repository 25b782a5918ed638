# Boost is used header-only. For a cross build only the system's boost folder
# is exposed, never the system include folder itself, whose C library
# headers belong to the build machine.
set(TORVANE_BOOST_ROOT /usr/include CACHE PATH "Folder that holds the boost headers folder")
if(NOT EXISTS ${TORVANE_BOOST_ROOT}/boost/regex.hpp)
  message(FATAL_ERROR "Boost.Regex headers not found under ${TORVANE_BOOST_ROOT}/boost")
endif()

add_library(torvane_boost_headers INTERFACE)
# Boost.Regex configures itself, without Boost.Config: so it is the same
# header-only engine on every platform, also where the compiler has no
# std::mutex (MinGW-w64's win32 thread model), on which Boost.Config would
# have it fall back to its legacy engine (see filter/regex_engine.h). It then
# takes no locks of its own: the library's traits share nothing between
# calls, and the engine's block cache is lock-free.
target_compile_definitions(torvane_boost_headers INTERFACE BOOST_ALL_NO_LIB BOOST_REGEX_STANDALONE)
if(CMAKE_CROSSCOMPILING)
  set(boost_only ${CMAKE_BINARY_DIR}/boost-headers)
  file(MAKE_DIRECTORY ${boost_only})
  file(CREATE_LINK ${TORVANE_BOOST_ROOT}/boost ${boost_only}/boost SYMBOLIC)
  target_include_directories(torvane_boost_headers SYSTEM INTERFACE ${boost_only})
else()
  target_include_directories(torvane_boost_headers SYSTEM INTERFACE ${TORVANE_BOOST_ROOT})
endif()
