/* A host linked with the library at load time: it calls the four exports
 * through the declarations of torvane.h, and needs nothing else, not even a
 * C runtime (so that it also links in MSVC mode with no MSVC libraries).
 * Exit status 0 when every answer is right, otherwise the number of the
 * first step that went wrong. */
#include "torvane.h"

static int SameText(const TorvaneChar *text, const char *ascii) {
  while (*ascii != 0 && *text == (TorvaneChar)*ascii) {
    ++text;
    ++ascii;
  }
  return *text == 0 && *ascii == 0;
}

int main(void) {
  static const TorvaneChar st0012[] = {'S', 'T', '0', '0', '1', '2', 0};
  static const TorvaneChar x10[] = {'X', '1', '0', 0};
  static const uint16_t expected[3] = {9, 10, 90};
  uint16_t *codes = 0;
  TorvaneChar **texts = 0;
  int j;

  if (DllFilterGetVersion() != TORVANE_FILTER_VERSION)
    return 1;
  if (DllFilterGetPlcId() != 21)
    return 2;
  if (DllFilterLadderStrMatch(st0012, &codes, &texts) != 3)
    return 3;
  for (j = 0; j < 3; ++j)
    if (codes[j] != expected[j] || !SameText(texts[j], "0012"))
      return 4;
  if (DllFilterFree(codes, texts, 3) != 0)
    return 5;
  codes = 0;
  texts = 0;
  if (DllFilterLadderStrMatch(x10, &codes, &texts) != 0 || codes != 0 || texts != 0)
    return 6;
  return 0;
}
