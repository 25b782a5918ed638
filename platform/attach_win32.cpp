#include <windows.h>

#include "interface/lifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
  case DLL_PROCESS_ATTACH:
    torvane::ProcessAttach();
    break;
  case DLL_PROCESS_DETACH:
    torvane::ProcessDetach();
    break;
  default:
    break;
  }
  // Even a failed attach reports success: the exports then answer 0.
  return TRUE;
}
