#pragma once
// The C client's checks (c_api_client.c), called from the C++ tests.
#ifdef __cplusplus
extern "C" {
#endif

int TakeAndParseOne(const char* suffix, const char* expected_url);
// The ring's state as the C face tells it; -1 when an unusable ring did not refuse a take.
int RingStateOf(const char* suffix, unsigned int* detail);
// tesmo_status_read's result, and the written count when read.
int ReadStatus(unsigned int process_id, unsigned int* written);

#ifdef __cplusplus
}
#endif
