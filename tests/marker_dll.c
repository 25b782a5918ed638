/* A library that leaves a mark when it is loaded: DllMain writes a file
 * beside it, its own name with ".loaded" added. What the elevated host tool
 * must not load leaves no such file. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  wchar_t path[MAX_PATH + 8];
  DWORD length;
  HANDLE mark;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH)
    return TRUE;
  length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return TRUE;
  lstrcpyW(path + length, L".loaded");
  mark = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (mark != INVALID_HANDLE_VALUE)
    CloseHandle(mark);
  return TRUE;
}
