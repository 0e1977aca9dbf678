/*
 * Binds the voice box library's functions by name once and forwards each wrapper to its bound
 * pointer. A wrapper hands Call a member pointer, a failure answer and its arguments; Call finds
 * the pointer in the single Binding that Library fills and gives the failure answer when it is
 * null. While the function runs, callsInside is raised, and CrashHangup reads that count before it
 * enters the library. The crash path relies on an earlier ordinary call having done the loading.
 */
#include "sdk.h"

#include "dialhost/voiceboxcodes.h"
#include "folders.h"


#include <atomic>
#include <dlfcn.h>

namespace {

// How many SDK calls are running now. The library holds its own lock inside each
// call; a crash inside one must not call it again.
std::atomic<int> callsInside{0};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

const char kLibrary[] = "libqnviccub.so";

// The casts in Bind check nothing, so each signature here must match the library's own. A pointer
// stays null when its name is not found.
struct Functions {
    int (*openDevice)(int, int, const char *) = nullptr;
    int (*closeDevice)(int, int) = nullptr;
    int (*devInfo)(int, int) = nullptr;
    int (*event)(int, int, intptr_t, const char *, const char *, int) = nullptr;
    int (*setDevCtrl)(int, int, int) = nullptr;
    int (*getDevCtrl)(int, int) = nullptr;
    int (*setParam)(int, int, int) = nullptr;
    int (*getParam)(int, int) = nullptr;
    int (*general)(int, int, int, const char *) = nullptr;
    int (*playFile)(int, int, int, int, const char *) = nullptr;
    int (*recordFile)(int, int, int, int, char *) = nullptr;
};

struct Binding {
    bool tried = false;
    void *handle = nullptr;
    QString error;
    Functions f;
};

template <typename Fn>
void Bind(void *handle, Fn &fn, const char *name)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
}

Binding &Library()
{
    static Binding binding;
    if (binding.tried)
        return binding;
    // Set before the load, so a failed attempt is not repeated: the null handle and the error text
    // then stay for the life of the process.
    binding.tried = true;
    binding.handle = OpenProgramLibrary(kLibrary, binding.error);
    if (!binding.handle)
        return binding;
    Functions &f = binding.f;
    Bind(binding.handle, f.openDevice, "QNV_OpenDevice");
    Bind(binding.handle, f.closeDevice, "QNV_CloseDevice");
    Bind(binding.handle, f.devInfo, "QNV_DevInfo");
    Bind(binding.handle, f.event, "QNV_Event");
    Bind(binding.handle, f.setDevCtrl, "QNV_SetDevCtrl");
    Bind(binding.handle, f.getDevCtrl, "QNV_GetDevCtrl");
    Bind(binding.handle, f.setParam, "QNV_SetParam");
    Bind(binding.handle, f.getParam, "QNV_GetParam");
    Bind(binding.handle, f.general, "QNV_General");
    Bind(binding.handle, f.playFile, "QNV_PlayFile");
    Bind(binding.handle, f.recordFile, "QNV_RecordFile");
    return binding;
}

template <typename Fn, typename... Args>
int Call(Fn Functions::*member, int failure, Args... args)
{
    // One null test covers both a library that did not load and a single missing function, since
    // the pointers start as null.
    Fn fn = Library().f.*member;
    if (!fn)
        return failure;
    // Lives until fn has returned, so the count covers the whole call and drops again on the way
    // out.
    VoiceBoxSdk::CallScope inside;
    return fn(args...);
}

} // namespace

namespace VoiceBoxSdk {

CallScope::CallScope()
{
    callsInside.fetch_add(1, std::memory_order_relaxed);
}

CallScope::~CallScope()
{
    callsInside.fetch_sub(1, std::memory_order_relaxed);
}

bool CrashHangup(int channel)
{
    // The count is shared by all threads, so a call running in another thread also prevents the
    // hang-up.
    if (callsInside.load(std::memory_order_relaxed) != 0)
        return false;
    const Binding &binding = Library();
    if (binding.f.setDevCtrl)
        binding.f.setDevCtrl(channel, vbox::CtrlHook, 0);
    return true;
}

bool Loaded()
{
    return Library().handle != nullptr;
}

QString LoadError()
{
    return Library().error;
}

int OpenDevice(int type, int value, const QByteArray &text)
{
    return Call(&Functions::openDevice, 0, type, value, text.constData());
}

int CloseDevice(int which, int value)
{
    return Call(&Functions::closeDevice, -1, which, value);
}

int DevInfo(int channel, int what)
{
    return Call(&Functions::devInfo, -1, channel, what);
}

int Event(int channel, int code, intptr_t window, const char *a, const char *b, int c)
{
    return Call(&Functions::event, -1, channel, code, window, a, b, c);
}

int SetDevCtrl(int channel, int code, int value)
{
    return Call(&Functions::setDevCtrl, -1, channel, code, value);
}

int GetDevCtrl(int channel, int code)
{
    return Call(&Functions::getDevCtrl, -1, channel, code);
}

int SetParam(int channel, int code, int value)
{
    return Call(&Functions::setParam, -1, channel, code, value);
}

int GetParam(int channel, int code)
{
    return Call(&Functions::getParam, -1, channel, code);
}

int General(int channel, int code, int value, const QByteArray &text)
{
    return Call(&Functions::general, -1, channel, code, value, text.constData());
}

int PlayFile(int channel, int code, int handle, int value, const QByteArray &text)
{
    return Call(&Functions::playFile, -1, channel, code, handle, value, text.constData());
}

int RecordFile(int channel, int code, int a, int b, QByteArray &path)
{
    // At most 259 bytes are taken, which leaves a zero at the end: a 300-byte path is cut to 259.
    QByteArray buffer = path.left(259);
    buffer.resize(260, '\0');
    const int result = Call(&Functions::recordFile, -1, channel, code, a, b, buffer.data());
    // The length is bounded by 260 in case no zero is left in the buffer. When the function is
    // missing, the buffer is untouched and the path comes back as it was cut above.
    path = QByteArray(buffer.constData(), int(qstrnlen(buffer.constData(), 260)));
    return result;
}

} // namespace VoiceBoxSdk
