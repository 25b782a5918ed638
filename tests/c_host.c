/* A host in C: loads the library at run time, resolves the exports by name,
 * matches its arguments and gives every hand-over back.
 *   c_host LIBRARY OPERAND...   (operands in ASCII) */
#include "torvane.h" /* first: the header stands on its own */

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#define SYMBOL(library, name) ((void *)GetProcAddress(library, name))
typedef HMODULE Library;
/* The library's path as the wide command line has it: argv holds the ANSI
 * code page's characters, which need not name every folder. */
static Library OpenFirstArgument(char **argv) {
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  Library library = wide != NULL && count > 1 ? LoadLibraryW(wide[1]) : NULL;
  (void)argv;
  LocalFree(wide);
  return library;
}
#else
#include <dlfcn.h>
#define SYMBOL(library, name) dlsym(library, name)
typedef void *Library;
static Library OpenFirstArgument(char **argv) { return dlopen(argv[1], RTLD_NOW); }
#endif

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  Library library = OpenFirstArgument(argv);
  if (library == NULL)
    return 2;
  DllFilterLadderStrMatchFn match;
  DllFilterFreeFn release;
  *(void **)&match = SYMBOL(library, "DllFilterLadderStrMatch");
  *(void **)&release = SYMBOL(library, "DllFilterFree");
  if (match == NULL || release == NULL)
    return 2;

  for (int i = 2; i < argc; ++i) {
    TorvaneChar operand[64] = {0};
    for (size_t k = 0; k < strlen(argv[i]) && k < 63; ++k)
      operand[k] = (TorvaneChar)(unsigned char)argv[i][k];

    uint16_t *codes;
    TorvaneChar **texts;
    uint16_t count = match(operand, &codes, &texts);
    printf("%s: %u results\n", argv[i], (unsigned)count);
    for (uint16_t j = 0; j < count; ++j) {
      printf("%u ", (unsigned)codes[j]);
      for (const TorvaneChar *unit = texts[j]; *unit != 0; ++unit)
        putchar((char)*unit);
      putchar('\n');
    }
    if (count > 0)
      release(codes, texts, count); /* the arrays received, the count returned */
  }
  return 0;
}
