/* A client of the C reader written in C: the header compiles as C and its
   functions round-trip a ring and a status block. Each function returns 0
   when all went as expected, else the number of the check that failed. */
#include "c_api_client.h"

#include <stdlib.h>
#include <string.h>

#include "reader/tesmo_reader_c.h"

int TakeAndParseOne(const char* suffix, const char* expected_url) {
  tesmo_ring* ring = tesmo_ring_open(suffix);
  char text[TESMO_TEXT_CAPACITY];
  tesmo_record* record = (tesmo_record*)malloc(sizeof(tesmo_record));
  int failed = 0;
  unsigned int detail = 1;
  if (!ring || !record) failed = 1;
  else if (tesmo_ring_state(ring, &detail) != TESMO_RING_USABLE || detail != 0) failed = 2;
  else if (tesmo_ring_take(ring, text) != TESMO_TAKEN) failed = 3;
  else if (tesmo_record_parse(text, record) != TESMO_RECORD_OK) failed = 4;
  else if (strcmp(record->url, expected_url) != 0 || record->file_size != 1234 || strcmp(record->scheme, "http") != 0)
    failed = 5;
  else if (tesmo_ring_take(ring, text) != TESMO_EMPTY) failed = 6;
  else if (tesmo_record_parse("{}", record) != TESMO_RECORD_MISSING_MEMBER || record->url[0] != '\0') failed = 7;
  free(record);
  tesmo_ring_close(ring);
  return failed;
}

int RingStateOf(const char* suffix, unsigned int* detail) {
  tesmo_ring* ring = tesmo_ring_open(suffix);
  int state = tesmo_ring_state(ring, detail);
  char text[TESMO_TEXT_CAPACITY];
  if (state != TESMO_RING_USABLE && tesmo_ring_take(ring, text) != TESMO_CORRUPT) state = -1;
  tesmo_ring_close(ring);
  return state;
}

int ReadStatus(unsigned int process_id, unsigned int* written) {
  tesmo_status status;
  int read = tesmo_status_read(process_id, &status);
  if (read == TESMO_STATUS_READ) *written = status.written;
  return read;
}
