/* Recording callbacks and the export calls, in C (controller_devices_c_test.h). */
#include "devices/controller_devices_c_test.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "deckcore/controller_devices.h"

enum { kMaxCalls = 256 };
/* record fills this from the front and drops what comes after the last slot, so callCount stays
   within the array and cCall can index it freely. */
static CCall calls[kMaxCalls];
static int callCount;
static int readCount;
static pthread_t owner;
/* Set once and never cleared here, not even by cClearCalls, so a test can ask at its end about the
   whole run. */
static int offThread;
/* Borrowed from the caller of cSetText, who must keep the characters alive for as long as getText
   may hand them out. */
static const uint16_t* answerText;
static int32_t answerLength;

/* The main program's words, as few as the fixture names. */
static const struct {
  /* The order matters: lookup takes the first six entries as value words and the rest as object
     types. The two kinds number separately, which is why TabSelect and button can both be 2. */
  const char* word;
  int32_t id;
} kWords[] = {{"TabSelect", 2}, {"executescript", 9}, {"variable", 10}, {"volume", 49}, {"pitch", 57}, {"play", 112},
              {"button", 2},    {"slider", 3}};

static void noteThread(void) {
  if (!pthread_equal(owner, pthread_self())) offThread = 1;
}

static void record(const char* op, int32_t id, const char* spec, int32_t player, double value) {
  /* Noted before the capacity check, so a call that is dropped still counts if it came from the
     wrong thread. */
  noteThread();
  if (callCount >= kMaxCalls) return;
  CCall* c = &calls[callCount++];
  snprintf(c->op, sizeof c->op, "%s", op);
  c->id = id;
  /* A null spec is stored as the empty string, and a longer one is cut to 63 characters and a
     terminator. */
  snprintf(c->spec, sizeof c->spec, "%s", spec ? spec : "");
  c->player = player;
  c->value = value;
}

static int32_t lookup(const char* word, int types) {
  noteThread();
  size_t i;
  for (i = 0; i < sizeof kWords / sizeof kWords[0]; ++i) {
    /* Entry 6 is button, the first object type. Asking for slider with types 1 matches entry 7 and
       gives 3; with types 0 the same word gives 0. A new value word needs this bound moved with
       it. */
    const int isType = i >= 6;
    if (isType == types && strcasecmp(kWords[i].word, word) == 0) return kWords[i].id;
  }
  return 0;
}
static int32_t objectType(const char* word) { return lookup(word, 1); }
static int32_t valueId(const char* word) { return lookup(word, 0); }
static int32_t getState(int32_t id, const char* spec, int32_t player) {
  (void)id, (void)spec, (void)player;
  noteThread();
  ++readCount;
  return 0;
}
static double getNumber(int32_t id, const char* spec, int32_t player) {
  (void)id, (void)spec, (void)player;
  noteThread();
  ++readCount;
  return 0;
}
static double getMax(int32_t id, const char* spec, int32_t player) {
  (void)id, (void)spec, (void)player;
  noteThread();
  ++readCount;
  return 1;
}
static void setValue(int32_t id, const char* spec, int32_t player, double value) { record("set", id, spec, player, value); }
static void setValueRel(int32_t id, const char* spec, int32_t player, double value) {
  record("setrel", id, spec, player, value);
}
static void resetValue(int32_t id, const char* spec, int32_t player) { record("reset", id, spec, player, 0); }
static void pressButton(int32_t id, const char* spec, int32_t player, int32_t released) {
  record(released ? "release" : "press", id, spec, player, 0);
}
static void moveRelative(int32_t id, const char* spec, int32_t player, double step, double multiplier, double time) {
  (void)multiplier, (void)time;
  record("move", id, spec, player, step);
}
static void getText(int32_t id, const char* spec, int32_t player, const char16_t** text, int32_t* length) {
  (void)id, (void)spec, (void)player;
  noteThread();
  ++readCount;
  *text = (const char16_t*)answerText;
  *length = answerLength;
}

void* cDeviceInit(const char* path, void* midiOut) {
  /* Set before the export is called, because callbacks may already run during initialisation and
     are compared with this thread. */
  owner = pthread_self();
  /* getNumber fills three of the callback positions, so readCount cannot tell those reads apart. */
  return csInitHIDDevice(path, midiOut, objectType, valueId, getState, getNumber, getNumber, getMax, getNumber,
                         setValue, setValueRel, resetValue, pressButton, moveRelative, getText);
}
void cDeviceHandle(void* device, void* midiIn) { csHandleMessages(device, midiIn); }
void cDeviceUpdate(void* device) { csUpdateHIDDevice(device); }
void cDeviceDestroy(void* device) { csDestroyHIDDevice(device); }
int cCallCount(void) { return callCount; }
/* The pointer leads into the static array, so the entry is overwritten by new calls after
   cClearCalls; copy what must last. */
const CCall* cCall(int index) { return index >= 0 && index < callCount ? &calls[index] : NULL; }
int cReadCount(void) { return readCount; }
void cClearCalls(void) { callCount = 0, readCount = 0; }
int cOffThreadCalls(void) { return offThread; }
void cSetText(const uint16_t* text, int32_t length) { answerText = text, answerLength = length; }
