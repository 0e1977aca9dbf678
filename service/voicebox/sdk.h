// sdk.h - the voice box library, bound by name from the program folder at first use.
//
// Every call goes to the channel given first. When the library or one of its
// functions is missing, the call fails: QNV_OpenDevice answers 0 (not opened) and
// the others answer -1; nothing else happens.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace VoiceBoxSdk {

// False when the library cannot be loaded; the reason is in LoadError().
bool Loaded();
QString LoadError();

int OpenDevice(int type, int value, const QByteArray &text);
int CloseDevice(int which, int value);
int DevInfo(int channel, int what);
int Event(int channel, int code, intptr_t window, const char *a, const char *b, int c);
int SetDevCtrl(int channel, int code, int value);
int GetDevCtrl(int channel, int code);
int SetParam(int channel, int code, int value);
int GetParam(int channel, int code);
int General(int channel, int code, int value, const QByteArray &text);
int PlayFile(int channel, int code, int handle, int value, const QByteArray &text);
// path: in for a start, out for the file-name query (up to 260 bytes).
int RecordFile(int channel, int code, int a, int b, QByteArray &path);

// Marks the time of one SDK call; every function above runs inside one.
class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;
};

// The crash handler's hang-up: puts the channel on-hook, unless the crash came
// while an SDK call was running (the library's lock may be held by the crashed
// call). Async-signal-safe once the library was bound. True when it was made.
bool CrashHangup(int channel);

} // namespace VoiceBoxSdk
