// The regex engine: Boost.Regex's header-only engine over UTF-16 code units
// with the library's own traits. Include this before any other Boost
// header: Boost.Config, once included, would make a compiler without
// std::mutex (MinGW-w64's win32 thread model) fall back to Boost.Regex's
// legacy engine, and every part of the program must use the same engine.
#ifndef TORVANE_FILTER_REGEX_ENGINE_H
#define TORVANE_FILTER_REGEX_ENGINE_H

#include <boost/regex.hpp>

#if defined(BOOST_REGEX_CXX03)
#error "Boost.Regex's legacy engine: include filter/regex_engine.h before other Boost headers"
#endif

#include "filter/CodeUnitTraits.h"

namespace torvane {

using EngineChar = CodeUnitTraits::char_type;
using Expression = boost::basic_regex<EngineChar, CodeUnitTraits>;

} // namespace torvane

#endif
