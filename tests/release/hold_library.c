/* A host that holds a library as a host application does: loads it, then
 * waits until the file STOP is there, and ends. Exit status 1 when it
 * cannot load the library.
 *   hold_library.exe LIBRARY STOP */
#include <windows.h>

int main(void) {
  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL || count != 3 || LoadLibraryW(arguments[1]) == NULL)
    return 1;
  while (GetFileAttributesW(arguments[2]) == INVALID_FILE_ATTRIBUTES)
    Sleep(100);
  return 0;
}
