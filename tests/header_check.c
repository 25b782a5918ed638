/* torvane.h on its own, compiled as C and as C++ with every warning. */
#include "torvane.h"

int torvane_header_check(DllFilterLadderStrMatchFn match, DllFilterFreeFn release) {
  return (int)sizeof(TorvaneChar) + (match != 0) + (release != 0);
}
