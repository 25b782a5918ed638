/* A host in C linked with Torvane, built with pkg-config's flags
 * (build.sh beside it): checks the interface's version, matches each
 * operand and gives every hand-over back:
 *
 *   host OPERAND...
 *
 * It prints what ../load_at_run_time.c prints. Exit status 0; 2, with a
 * message on standard error, when the library's interface is another or an
 * operand cannot be read. */
#include <torvane.h>

#include <stdio.h>
#include <stdlib.h>

/* The operand in UTF-16, which for ASCII is a code unit a byte. The
 * library's operands are ASCII; a host with other text converts it to
 * UTF-16 as its text demands. */
static TorvaneChar *ToOperand(const char *argument) {
  size_t length = 0;
  for (; argument[length] != 0; ++length)
    if ((unsigned char)argument[length] > 0x7f) {
      fprintf(stderr, "%s: only ASCII operands here\n", argument);
      return NULL;
    }
  TorvaneChar *operand = calloc(length + 1, sizeof *operand);
  if (operand == NULL)
    fputs("out of memory\n", stderr);
  for (size_t k = 0; operand != NULL && k < length; ++k)
    operand[k] = (TorvaneChar)argument[k];
  return operand;
}

int main(int argc, char **argv) {
  if (DllFilterGetVersion() >> 8 != TORVANE_FILTER_VERSION >> 8) {
    fprintf(stderr, "the library's interface is version %#x, not 1.x\n",
            (unsigned)DllFilterGetVersion());
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    TorvaneChar *operand = ToOperand(argv[i]);
    if (operand == NULL)
      return 2;
    uint16_t *codes;
    TorvaneChar **texts;
    uint16_t count = DllFilterLadderStrMatch(operand, &codes, &texts);
    printf("%s: %u results\n", argv[i], (unsigned)count);
    for (uint16_t j = 0; j < count; ++j) {
      printf("%u ", (unsigned)codes[j]);
      for (const TorvaneChar *unit = texts[j]; *unit != 0; ++unit)
        putchar((char)*unit); /* a text is the operand's ASCII digits */
      putchar('\n');
    }
    if (count > 0)
      DllFilterFree(codes, texts, count); /* the two arrays received, the count returned */
    free(operand);
  }
  return 0;
}
