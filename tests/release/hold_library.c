/* A host that holds a library as a host application does: loads it,
 * writes "held" to the new file READY, then waits until the file STOP is
 * there, and ends. Exit status 1 when it cannot load the library or write
 * READY.
 *   hold_library.exe LIBRARY READY STOP */
#include <windows.h>

int main(void) {
  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL || count != 4 || LoadLibraryW(arguments[1]) == NULL)
    return 1;
  HANDLE ready = CreateFileW(arguments[2], GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
  DWORD written = 0;
  if (ready == INVALID_HANDLE_VALUE)
    return 1;
  BOOL wrote = WriteFile(ready, "held\n", 5, &written, NULL);
  CloseHandle(ready);
  if (!wrote || written != 5)
    return 1;
  while (GetFileAttributesW(arguments[3]) == INVALID_FILE_ATTRIBUTES)
    Sleep(100);
  return 0;
}
