/* A stand-in filter for the self-check's tests: the operand rules written by
 * hand, the hand-over as the interface documents it, and, where
 * STANDIN_FAULT names one, a single planted fault:
 *   1 wrong_code       T answers the codes 5, 6, 19
 *   2 cut_number       a number of more than 11 digits is cut to 11
 *   3 writes_on_zero   an answer of 0 writes the host's code variable
 *   4 not_zero_filled  text blocks are not zero-filled: no terminator
 *   5 wrong_size       text blocks are one unit larger than documented
 *   6 leak             DllFilterFree leaves the text-pointer array
 *   7 foreign_digits   decimal digits of other scripts count as digits
 *   8 wide_count       DllFilterFree counts by all 32 bits of its argument
 *   9 wrong_version    the version is 0x0101
 *  10 wrong_plc_id     the PLC id is 22
 *  11 private_block    each hand-over keeps a block of its own, which only
 *                      DllFilterFree releases
 *  12 load_leak        64 KiB of global memory taken at load, kept at unload
 *  13 pinned           the library cannot be unloaded
 *  14 moveable         text blocks are moveable memory, handed over locked
 *                      (Windows)
 *  16 wide_codes       the code array has room for four codes
 *  17 wide_texts       the text-pointer array has room for four pointers
 * The export table of 15 swapped_ordinals is another .def file. */
#ifndef STANDIN_FAULT
#define STANDIN_FAULT 0
#endif

/* The count's type: the interface's, or a wider one. */
#if STANDIN_FAULT == 8
#define DllFilterFree standin_declared_free
#include "torvane.h"
#undef DllFilterFree
typedef uint32_t count_type;
#else
#include "torvane.h"
typedef uint16_t count_type;
#endif

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define ALLOCATE(bytes) GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes)
#define ALLOCATE_DIRTY(bytes) GlobalAlloc(GMEM_FIXED, bytes)
#define ALLOCATE_MOVEABLE(bytes) GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes))
#define RELEASE(block) GlobalFree(GlobalHandle(block))
#define EXPORT
#else
#include <stdlib.h>
#define ALLOCATE(bytes) calloc(1, bytes)
#define ALLOCATE_DIRTY(bytes) malloc(bytes)
#define ALLOCATE_MOVEABLE(bytes) calloc(1, bytes)
#define RELEASE(block) free(block)
#define EXPORT __attribute__((visibility("default")))
#endif

/* 11: the blocks of the hand-overs not yet given back, each holding the
 * address of the one before. */
static void *private_blocks = NULL;

/* 13 on Linux: linked with -z nodelete. */
#if STANDIN_FAULT == 12 || (STANDIN_FAULT == 13 && defined(_WIN32))
static void *volatile kept_at_load;
static void on_load(void) {
#if STANDIN_FAULT == 12
  kept_at_load = ALLOCATE(64 * 1024);
#else
  HMODULE self;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     (LPCWSTR)(void *)&on_load, &self);
#endif
}
#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH)
    on_load();
  return TRUE;
}
#else
__attribute__((constructor)) static void load_constructor(void) { on_load(); }
#endif
#endif

/* How many code units the digit at unit takes: 0 when it is none. */
static size_t digit_units(const TorvaneChar *unit) {
  static const unsigned kZeros[] = {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0E50, 0x2070, 0x2080, 0xFF10};
  size_t k;
  if (*unit >= '0' && *unit <= '9')
    return 1;
  if (STANDIN_FAULT != 7)
    return 0;
  for (k = 0; k < sizeof kZeros / sizeof kZeros[0]; ++k)
    if (*unit >= kZeros[k] && *unit <= kZeros[k] + 9)
      return 1;
  if (*unit == 0x00B2 || *unit == 0x00B3 || *unit == 0x00B9)
    return 1;
  /* U+1D7CE to U+1D7FF, the mathematical digits */
  return unit[0] == 0xD835 && unit[1] >= 0xDFCE && unit[1] <= 0xDFFF ? 2 : 0;
}

EXPORT uint16_t TORVANE_CALL DllFilterGetVersion(void) {
  return STANDIN_FAULT == 9 ? TORVANE_FILTER_VERSION + 1 : TORVANE_FILTER_VERSION;
}

EXPORT uint16_t TORVANE_CALL DllFilterGetPlcId(void) { return STANDIN_FAULT == 10 ? 22 : 21; }

EXPORT uint16_t TORVANE_CALL DllFilterLadderStrMatch(const TorvaneChar *operand,
                                                     uint16_t **codesOut, TorvaneChar ***textsOut) {
  static const uint16_t kT[3] = {5, 6, STANDIN_FAULT == 1 ? 19 : 18};
  static const uint16_t kC[3] = {7, 8, 19};
  static const uint16_t kST[3] = {9, 10, 90};
  const uint16_t *codes = NULL;
  size_t prefix = 0, length = 0, j;
  if (operand[0] == 'S' && operand[1] == 'T') {
    codes = kST;
    prefix = 2;
  } else if (operand[0] == 'T' || operand[0] == 'C') {
    codes = operand[0] == 'T' ? kT : kC;
    prefix = 1;
  }
  while (digit_units(operand + prefix + length) > 0)
    length += digit_units(operand + prefix + length);
  if (codes == NULL || length == 0 || operand[prefix + length] != 0 ||
      (length > 11 && STANDIN_FAULT != 2)) {
    if (STANDIN_FAULT == 3)
      *codesOut = NULL;
    return 0;
  }
  if (length > 11)
    length = 11;

  uint16_t *codeArray = (uint16_t *)ALLOCATE((STANDIN_FAULT == 16 ? 4 : 3) * sizeof(uint16_t));
  TorvaneChar **textArray =
      (TorvaneChar **)ALLOCATE((STANDIN_FAULT == 17 ? 4 : 3) * sizeof(TorvaneChar *));
  for (j = 0; j < 3; ++j) {
    const size_t units = length + (STANDIN_FAULT == 5 ? 2 : 1);
    codeArray[j] = codes[j];
    if (STANDIN_FAULT == 4) {
      textArray[j] = (TorvaneChar *)ALLOCATE_DIRTY(units * sizeof(TorvaneChar));
      memset(textArray[j], 0xAB, units * sizeof(TorvaneChar));
    } else if (STANDIN_FAULT == 14) {
      textArray[j] = (TorvaneChar *)ALLOCATE_MOVEABLE(units * sizeof(TorvaneChar));
    } else {
      textArray[j] = (TorvaneChar *)ALLOCATE(units * sizeof(TorvaneChar));
    }
    memcpy(textArray[j], operand + prefix, length * sizeof(TorvaneChar));
  }
  if (STANDIN_FAULT == 11) {
    void **block = (void **)ALLOCATE(sizeof(void *));
    *block = private_blocks;
    private_blocks = block;
  }
  *codesOut = codeArray;
  *textsOut = textArray;
  return 3;
}

EXPORT uint16_t TORVANE_CALL DllFilterFree(uint16_t *codes, TorvaneChar **texts, count_type count) {
  count_type j;
  if (STANDIN_FAULT == 11 && private_blocks != NULL) {
    void *block = private_blocks;
    private_blocks = *(void **)block;
    RELEASE(block);
  }
  if (codes != NULL)
    RELEASE(codes);
  if (texts == NULL)
    return 0;
  for (j = 0; j < count; ++j)
    if (texts[j] != NULL)
      RELEASE(texts[j]);
  if (STANDIN_FAULT != 6)
    RELEASE(texts);
  return 0;
}
