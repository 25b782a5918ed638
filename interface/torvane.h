/*
 * torvane.h -- interface of the Torvane operand filter library, version 1.0
 * (0x0100), for the PLC family with the host's identifier 21.
 *
 * A host loads the library (Torvane.dll on Windows, libTorvane.so on Linux),
 * resolves the four exports below by name (or, on Windows, by ordinal) and
 * calls them with the C calling convention: the caller removes the
 * arguments. Every export returns a 16-bit integer and none reports an error
 * code: a call that yields nothing answers 0 and leaves the caller's
 * variables exactly as they were. No failure inside the library ever leaves
 * an export as an exception, a signal or a message.
 *
 * Text
 *   Every string that crosses the interface is a TorvaneChar string ended by
 *   a zero character: UTF-16 code units, one TorvaneChar each. Code units are
 *   taken as they stand; nothing is decoded or normalised.
 *
 * The hand-over (a match's results)
 *   A match that answers count > 0 hands the host count results, result j
 *   being the pair (codes[j], texts[j]):
 *
 *     codes     one block of count x 2 bytes: count uint16_t codes;
 *     texts     one block of count data pointers, element j the address of
 *               the text block of result j;
 *     texts[j]  one block of (length + 1) x 2 bytes: the text with its
 *               terminating zero.
 *
 *   Every block is allocated with GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT)
 *   on Windows and with calloc on Linux, so each is a plain address.
 *   There is no sentinel element: count is the only length.
 *
 * Ownership
 *   From the moment DllFilterLadderStrMatch returns a count above 0, the
 *   count + 2 blocks belong to the host. The host gives them back with one
 *   call of DllFilterFree, or releases each block itself with GlobalFree
 *   (Windows) or free (Linux). The library keeps no reference to them: two
 *   hand-overs alive at once are independent, and a later match never
 *   touches an earlier hand-over.
 *
 * Calling order
 *   DllFilterGetVersion and DllFilterGetPlcId may be called at any time,
 *   from any thread, while the library is loaded. Calls of
 *   DllFilterLadderStrMatch must not overlap: the library keeps the entries
 *   of the latest match in one process-wide filter object, so the host
 *   serialises them. DllFilterFree touches only the blocks it is given and
 *   may run in any thread, also while a match runs.
 */
#ifndef TORVANE_H
#define TORVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TORVANE_CALL __cdecl
#else
#define TORVANE_CALL
#endif

/* One UTF-16 code unit. */
#if defined(_WIN32)
typedef wchar_t TorvaneChar;
#elif defined(__cplusplus)
typedef char16_t TorvaneChar;
#else
#include <uchar.h>
typedef char16_t TorvaneChar;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the library: 0x0100 (256), that is 1.0. */
uint16_t TORVANE_CALL DllFilterGetVersion(void);

/* The host's identifier of the PLC family this filter serves: 21. */
uint16_t TORVANE_CALL DllFilterGetPlcId(void);

/*
 * Matches one operand string.
 *
 * operand    a zero-terminated string, only read.
 * codesOut   address of the host's variable that receives the code array.
 * textsOut   address of the host's variable that receives the text-pointer
 *            array.
 *
 * An operand "T", "C" or "ST" followed by 1 to 11 ASCII digits answers 3;
 * the whole string must be the operand (no blank, no line break), and case
 * counts. The three results all carry the digits as their text, leading
 * zeros kept, and these codes in this order:
 *
 *     T   5, 6, 18        C   7, 8, 19        ST  9, 10, 90
 *
 * Every other string answers 0 and so does a null argument, a digit run
 * longer than 11, and any failure inside the library (memory exhaustion
 * included); with 0 neither *codesOut nor *textsOut is written and there is
 * nothing to release. With 3 the whole hand-over is in place and belongs
 * to the host (see above).
 */
uint16_t TORVANE_CALL DllFilterLadderStrMatch(const TorvaneChar *operand, uint16_t **codesOut,
                                              TorvaneChar ***textsOut);

/*
 * Gives one hand-over back: releases the code array, then the text blocks
 * texts[0] .. texts[count - 1] in index order, then the text-pointer array.
 * A null codes or texts is skipped, as is a null element of texts. Pass the
 * two arrays received and the count returned, once; count is trusted.
 * Returns 0.
 */
uint16_t TORVANE_CALL DllFilterFree(uint16_t *codes, TorvaneChar **texts, uint16_t count);

/* The exports as a host that resolves them at run time holds them. */
typedef uint16_t(TORVANE_CALL *DllFilterGetVersionFn)(void);
typedef uint16_t(TORVANE_CALL *DllFilterGetPlcIdFn)(void);
typedef uint16_t(TORVANE_CALL *DllFilterLadderStrMatchFn)(const TorvaneChar *, uint16_t **,
                                                          TorvaneChar ***);
typedef uint16_t(TORVANE_CALL *DllFilterFreeFn)(uint16_t *, TorvaneChar **, uint16_t);

#ifdef __cplusplus
}
#endif

#endif /* TORVANE_H */
