/* A host that loads Torvane at run time from the path it is given, checks
 * the interface's version, matches each operand and gives every hand-over
 * back:
 *
 *   load_at_run_time LIBRARY OPERAND...
 *
 * For each operand it prints "OPERAND: COUNT results", then one line a
 * result: its code and its text. Exit status 0; 2, with a message on
 * standard error, when the library cannot be loaded or used, or an operand
 * cannot be read. Give LIBRARY as a path (with a folder, "./" at least):
 * a bare name makes dlopen and LoadLibraryW search for it. */
#include "torvane.h" /* first: the header stands on its own */

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <wchar.h>
#include <windows.h>

/* Windows: wmain takes the command line as UTF-16 (MinGW links it with
 * -municode), so the path may name any folder and each operand reaches the
 * library as it was typed. */
typedef wchar_t Argument;
typedef HMODULE Library;
#define ARGUMENT "%ls"

static Library OpenLibrary(const wchar_t *path) {
  Library library = LoadLibraryW(path);
  if (library == NULL)
    fprintf(stderr, "%ls: cannot load it (error %lu)\n", path, GetLastError());
  return library;
}

static void *FindExport(Library library, const char *name) {
  void *address = (void *)GetProcAddress(library, name);
  if (address == NULL)
    fprintf(stderr, "the library has no export %s (error %lu)\n", name, GetLastError());
  return address;
}

static int CloseLibrary(Library library) {
  if (FreeLibrary(library))
    return 0;
  fprintf(stderr, "cannot unload the library (error %lu)\n", GetLastError());
  return 2;
}

/* A copy of the operand as it came (wchar_t is TorvaneChar here), which the
 * caller frees as it does elsewhere. */
static TorvaneChar *ToOperand(const wchar_t *argument) {
  size_t length = wcslen(argument);
  TorvaneChar *operand = calloc(length + 1, sizeof *operand);
  if (operand == NULL)
    fputs("out of memory\n", stderr);
  else
    wmemcpy(operand, argument, length);
  return operand;
}
#else
#include <dlfcn.h>

typedef char Argument;
typedef void *Library;
#define ARGUMENT "%s"

static Library OpenLibrary(const char *path) {
  Library library = dlopen(path, RTLD_NOW);
  if (library == NULL)
    fprintf(stderr, "%s\n", dlerror()); /* names the path and the reason */
  return library;
}

static void *FindExport(Library library, const char *name) {
  dlerror();
  void *address = dlsym(library, name);
  if (address == NULL)
    fprintf(stderr, "the library has no export %s: %s\n", name, dlerror());
  return address;
}

static int CloseLibrary(Library library) {
  if (dlclose(library) == 0)
    return 0;
  fprintf(stderr, "cannot unload the library: %s\n", dlerror());
  return 2;
}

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
#endif

static int Run(int argc, Argument **argv) {
  if (argc < 2) {
    fputs("usage: load_at_run_time LIBRARY OPERAND...\n", stderr);
    return 2;
  }
  Library library = OpenLibrary(argv[1]); /* dlopen, or LoadLibraryW on Windows */
  if (library == NULL)
    return 2;
  DllFilterLadderStrMatchFn match;
  DllFilterFreeFn release;
  DllFilterGetVersionFn version;
  *(void **)&match = FindExport(library, "DllFilterLadderStrMatch"); /* dlsym, GetProcAddress */
  *(void **)&release = FindExport(library, "DllFilterFree");
  *(void **)&version = FindExport(library, "DllFilterGetVersion");
  if (match == NULL || release == NULL || version == NULL) {
    CloseLibrary(library);
    return 2; /* each missing export has been reported */
  }
  if (version() >> 8 != TORVANE_FILTER_VERSION >> 8) {
    fprintf(stderr, "the library's interface is version %#x, not 1.x\n", (unsigned)version());
    CloseLibrary(library);
    return 2;
  }

  int status = 0;
  for (int i = 2; i < argc; ++i) {
    TorvaneChar *operand = ToOperand(argv[i]);
    if (operand == NULL) {
      status = 2;
      break;
    }
    uint16_t *codes;
    TorvaneChar **texts;
    uint16_t count = match(operand, &codes, &texts);
    printf(ARGUMENT ": %u results\n", argv[i], (unsigned)count);
    for (uint16_t j = 0; j < count; ++j) {
      printf("%u ", (unsigned)codes[j]);
      for (const TorvaneChar *unit = texts[j]; *unit != 0; ++unit)
        putchar((char)*unit); /* a text is the operand's ASCII digits */
      putchar('\n');
    }
    if (count > 0)
      release(codes, texts, count); /* the two arrays received, the count returned */
    free(operand);
  }
  return CloseLibrary(library) != 0 ? 2 : status;
}

#if defined(_WIN32)
int wmain(int argc, wchar_t **argv) { return Run(argc, argv); }
#else
int main(int argc, char **argv) { return Run(argc, argv); }
#endif
