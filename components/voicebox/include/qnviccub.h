/*
 * qnviccub.h - the functions of the voice box library (libqnviccub.so).
 *
 * C linkage; every integer is 32 bits; texts are 8-bit in the host's code
 * page. The window of QNV_Event is the address of the host's MessageSink
 * (dialhost/messagesink.h): the library posts message 3024 with the address of
 * a DeviceEvent record in lParam, from its own thread.
 */
#ifndef QNVICCUB_H
#define QNVICCUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int QNV_OpenDevice(int type, int value, const char *text);
int QNV_CloseDevice(int which, int value);
int QNV_DevInfo(int channel, int what);
int QNV_Event(int channel, int code, intptr_t window, const char *a, const char *b, int c);
int QNV_SetDevCtrl(int channel, int code, int value);
int QNV_GetDevCtrl(int channel, int code);
int QNV_SetParam(int channel, int code, int value);
int QNV_GetParam(int channel, int code);
int QNV_General(int channel, int code, int value, const char *text);
int QNV_PlayFile(int channel, int code, int handle, int value, const char *text);
int QNV_RecordFile(int channel, int code, int a, int b, char *path); /* path: in/out, 260 bytes */

#ifdef __cplusplus
}
#endif

#endif
