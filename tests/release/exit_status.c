/* Runs a command line and prints its whole exit status, which a shell cuts
 * to its low 8 bits (3010 would read 194):
 *   exit_status.exe PROGRAM [ARGUMENT]...
 * The command line is this one's after the first argument, as it stands. */
#include <windows.h>

#include <stdio.h>

int main(void) {
  wchar_t *line = GetCommandLineW();
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process;
  DWORD status = 1;
  int quoted = 0;
  /* Past this program's own name, quoted or not, and the blanks after it. */
  for (; *line != 0 && (quoted || (*line != ' ' && *line != '\t')); ++line)
    if (*line == '"')
      quoted = !quoted;
  while (*line == ' ' || *line == '\t')
    ++line;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    return 2;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  printf("%lu\n", status);
  return 0;
}
