/* The C side of the device exports' test: thirteen recording callbacks written in C and the
 * export calls made from C, as the main program's bridge makes them. */
#ifndef DECKCORE_CONTROLLER_DEVICES_C_TEST_H
#define DECKCORE_CONTROLLER_DEVICES_C_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CCall {
  char op[16]; /* set, setrel, reset, press, release, move */
  int32_t id;
  char spec[64];
  int32_t player;
  double value;
} CCall;

void* cDeviceInit(const char* path, void* midiOut);
void cDeviceHandle(void* device, void* midiIn);
void cDeviceUpdate(void* device);
void cDeviceDestroy(void* device);
/* The calls that change something, in order; reads are only counted. */
int cCallCount(void);
const CCall* cCall(int index);
int cReadCount(void);
void cClearCalls(void);
/* Non-zero once a callback ran on another thread than the one that last called cDeviceInit. */
int cOffThreadCalls(void);
/* What cbGetText answers from now on (null: no text). */
void cSetText(const uint16_t* text, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
