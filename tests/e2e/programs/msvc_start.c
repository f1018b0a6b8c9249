/* Stands in for the start-up code of Microsoft's C runtime, which Debian
   does not have: the programs built for the MSVC ABI run on msvcrt.dll. */
#include <stdlib.h>

typedef struct {
  int newmode;
} StartupInfo;

int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int wildcards, StartupInfo* info);
int main(int argc, char** argv);

void __cdecl mainCRTStartup(void) {
  int argc = 0;
  char** argv = NULL;
  char** environment = NULL;
  StartupInfo info = {0};
  __getmainargs(&argc, &argv, &environment, 0, &info);
  exit(main(argc, argv));
}
