/* Holds a named kernel object for the end-to-end tests until its input
   ends: "mutex NAME" takes the mutex (as a stalled writer of the ring would
   hold its write lock), "event NAME" makes an event under that name (so that
   no other kind of object can have it). Prints "holding" once it does. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  HANDLE object;
  char ignored[256];
  DWORD got = 0;
  if (argc != 3) return 2;
  if (strcmp(argv[1], "mutex") == 0) {
    object = CreateMutexA(NULL, TRUE, argv[2]);
  } else if (strcmp(argv[1], "event") == 0) {
    object = CreateEventA(NULL, FALSE, FALSE, argv[2]);
  } else {
    return 2;
  }
  if (!object) {
    printf("failed %lu\n", GetLastError());
    return 1;
  }
  printf("holding\n");
  fflush(stdout);
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &got, NULL) && got > 0) {
  }
  CloseHandle(object);
  return 0;
}
