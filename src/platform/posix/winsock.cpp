#include "platform/winsock.h"

namespace {
thread_local int lastError = 0;
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int error) { lastError = error; }
