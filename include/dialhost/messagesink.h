/*
 * messagesink.h - how outside components hand their events to the service.
 *
 * The service owns one event loop on one thread. A component (the voice box
 * library, the SIP component) may produce events on any thread; it calls
 * sink->post(sink->context, message, wParam, lParam) and the service copies
 * the record that lParam points at before post returns, then handles it on
 * its own thread. A component never calls the service in any other way.
 *
 * The sink's address is what the service passes where a component asks for
 * its "window" (QNV_Event, PjsipInit).
 */
#ifndef DIALHOST_MESSAGESINK_H
#define DIALHOST_MESSAGESINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MessageSink {
    void (*post)(void *context, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void *context;
} MessageSink;

/* Message numbers. */
enum {
    MSG_DEVICE_EVENT = 3024, /* lParam: const DeviceEvent * */
    MSG_SIP_EVENT = 3033     /* wParam: const SipEvent *, lParam: 3 */
};

/* One event of the voice box: 652 bytes, little-endian, packed. */
#pragma pack(push, 1)
typedef struct DeviceEvent {
    int16_t unused0;
    int16_t channel;    /* 0-based */
    int32_t code;       /* event code */
    int32_t unused8;
    int32_t result;
    int32_t unused16;
    char data[600];     /* text in the code page, NUL-padded */
    char unused620[32];
} DeviceEvent;
#pragma pack(pop)

/* One event of the SIP component: five int32 and 1024 bytes of text. */
#define SIP_EVENT_TEXT_SIZE 1024
typedef struct SipEvent {
    int32_t account;    /* account id, -1 component-wide */
    int32_t type;       /* 0 initialised ... 9 registration */
    int32_t a;
    int32_t b;
    int32_t textLength;
    char text[SIP_EVENT_TEXT_SIZE]; /* code page, NUL-terminated */
} SipEvent;

#ifdef __cplusplus
}
static_assert(sizeof(DeviceEvent) == 652, "DeviceEvent is 652 bytes");
static_assert(sizeof(SipEvent) == 20 + SIP_EVENT_TEXT_SIZE, "SipEvent layout");
#endif

#endif
