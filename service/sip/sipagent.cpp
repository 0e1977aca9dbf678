#include "sipagent.h"

#include "codepage.h"
#include "folders.h"

#include <QFile>

#include <dlfcn.h>

namespace {

const char kLibrary[] = "libsipagent.so";
constexpr int kNoLibrary = 53;
constexpr int kNoFunction = 453;

struct Functions {
    int (*init)(intptr_t, int, int, int, int, int, int, int, int, int, int, int, int, int) = nullptr;
    int (*setOption)(const char *, const char *) = nullptr;
    int (*shutdown)() = nullptr;
    int (*registerAccount)(const char *, const char *, const char *, int *) = nullptr;
    int (*logout)(int) = nullptr;
    int (*makeCall)(int, const char *) = nullptr;
    int (*hangUp)(int, int, int) = nullptr;
    int (*answer)(int, int, int) = nullptr;
    int (*sendDtmf)(const char *) = nullptr;
    int (*startRecord)(const char *) = nullptr;
    int (*stopRecord)() = nullptr;
    int (*startAllRecord)(const char *) = nullptr;
    int (*stopAllRecord)() = nullptr;
    int (*startPlay)(const char *) = nullptr;
    int (*stopPlay)() = nullptr;
    int (*pausePlay)() = nullptr;
    int (*resumePlay)() = nullptr;
    int (*connectMic)(int) = nullptr;
    int (*connectSpk)(int) = nullptr;
    int (*setMicLevel)(int) = nullptr;
    int (*setSpkLevel)(int) = nullptr;
    int (*setPlayLevel)(int) = nullptr;
    int (*setRecordLevel)(int) = nullptr;
    int (*getAdjustLevel)(int *, int *) = nullptr;
    int (*getSignalLevel)(int *, int *) = nullptr;
    int (*playBusy)() = nullptr;
    int (*stopBusy)() = nullptr;
    int (*playFail)() = nullptr;
    int (*stopFail)() = nullptr;
    int (*playDigits)(const char *, int) = nullptr;
    int (*stopDigits)() = nullptr;
};

// The outcome of the single load attempt. An errorNumber of 0 means no failure so far, and
// complete is set only after all lookups have succeeded.
struct Binding {
    bool tried = false;
    bool complete = false;
    int errorNumber = 0;
    QString error;
    Functions f;
};

// Fn is deduced from the field passed in, so the address is cast to that field's own type and the
// signature is written only once, in Functions.
template <typename Fn>
void Bind(Binding &binding, void *handle, Fn &fn, const char *name)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    // Keeps the first missing name only. Later lookups still run but do not overwrite the message,
    // so LoadError names the first gap in binding order.
    if (!fn && binding.errorNumber == 0) {
        binding.errorNumber = kNoFunction;
        binding.error = QString(kLibrary) + ": " + name + " not found";
    }
}

Binding &Library()
{
    static Binding binding;
    if (binding.tried)
        return binding;
    binding.tried = true;
    void *handle = OpenProgramLibrary(kLibrary, binding.error);
    if (!handle) {
        binding.errorNumber = kNoLibrary;
        return binding;
    }
    Functions &f = binding.f;
    Bind(binding, handle, f.init, "PjsipInit");
    Bind(binding, handle, f.setOption, "PjsipSetOption");
    Bind(binding, handle, f.shutdown, "PjsipShutdown");
    Bind(binding, handle, f.registerAccount, "PjsipRegister");
    Bind(binding, handle, f.logout, "PjsipLogout");
    Bind(binding, handle, f.makeCall, "PjsipMakeCall");
    Bind(binding, handle, f.hangUp, "PjsipHangUp");
    Bind(binding, handle, f.answer, "PjsipAnswer");
    Bind(binding, handle, f.sendDtmf, "PjsipSendDtmf");
    Bind(binding, handle, f.startRecord, "PjsipStartRecord");
    Bind(binding, handle, f.stopRecord, "PjsipStopRecord");
    Bind(binding, handle, f.startAllRecord, "PjsipStartAllRecord");
    Bind(binding, handle, f.stopAllRecord, "PjsipStopAllRecord");
    Bind(binding, handle, f.startPlay, "PjsipStartPlay");
    Bind(binding, handle, f.stopPlay, "PjsipStopPlay");
    Bind(binding, handle, f.pausePlay, "PjsipPausePlay");
    Bind(binding, handle, f.resumePlay, "PjsipResumePlay");
    Bind(binding, handle, f.connectMic, "PjsipConnectMic");
    Bind(binding, handle, f.connectSpk, "PjsipConnectSpk");
    Bind(binding, handle, f.setMicLevel, "PjsipSetMicLevel");
    Bind(binding, handle, f.setSpkLevel, "PjsipSetSpkLevel");
    Bind(binding, handle, f.setPlayLevel, "PjsipSetPlayLevel");
    Bind(binding, handle, f.setRecordLevel, "PjsipSetRecordLevel");
    Bind(binding, handle, f.getAdjustLevel, "PjsipGetAdjustLevel");
    Bind(binding, handle, f.getSignalLevel, "PjsipGetSignalLevel");
    Bind(binding, handle, f.playBusy, "PjsipPlayBusy");
    Bind(binding, handle, f.stopBusy, "PjsipStopBusy");
    Bind(binding, handle, f.playFail, "PjsipPlayFail");
    Bind(binding, handle, f.stopFail, "PjsipStopFail");
    Bind(binding, handle, f.playDigits, "PjsipPlayDigits");
    Bind(binding, handle, f.stopDigits, "PjsipStopDigits");
    binding.complete = binding.errorNumber == 0;
    return binding;
}

// Calls the bound function; kNotCallable unless the whole library was bound.
template <typename Fn, typename... Args>
int Call(Fn Functions::*member, Args... args)
{
    const Binding &binding = Library();
    // Tests the whole binding, not the one pointer. If only PjsipStopDigits were missing, Init
    // would be refused too, so a partly matching library is never started and no null pointer is
    // called.
    if (!binding.complete)
        return SipAgent::kNotCallable;
    return (binding.f.*member)(args...);
}

} // namespace

// Asking is enough to trigger the load, as it is for LoadError and ErrorNumber, so the three can
// be called in any order.
bool LibSipAgent::Callable()
{
    return Library().complete;
}

QString LibSipAgent::LoadError()
{
    return Library().error;
}

int LibSipAgent::ErrorNumber()
{
    return Library().errorNumber;
}

// Arguments go by position and nearly all are int, so the compiler would not notice two swapped
// ones. The order here must follow Functions::init.
int LibSipAgent::Init(intptr_t window, int port, const SipInitOptions &o)
{
    return Call(&Functions::init, window, port, int(o.useSoundDevice), int(o.resetMicBoost), int(o.forwardLog),
                int(o.clock16k), int(o.useIce), int(o.useTurn), int(o.noVad), o.jbInit, o.jbMax, o.jbMaxPre,
                o.jbMinPre, o.quality);
}

int LibSipAgent::SetOption(const QString &name, const QString &value)
{
    const QByteArray n = ToAnsi(name), v = ToAnsi(value);
    return Call(&Functions::setOption, n.constData(), v.constData());
}

int LibSipAgent::Shutdown() { return Call(&Functions::shutdown); }

// The named byte arrays keep the converted texts alive until the library returns, as constData
// points into them. accountId is filled in by the library and stays untouched when Call refuses.
int LibSipAgent::Register(const QString &server, const QString &user, const QString &password, int &accountId)
{
    const QByteArray s = ToAnsi(server), u = ToAnsi(user), p = ToAnsi(password);
    return Call(&Functions::registerAccount, s.constData(), u.constData(), p.constData(), &accountId);
}

int LibSipAgent::Logout(int accountId) { return Call(&Functions::logout, accountId); }

int LibSipAgent::MakeCall(int accountId, const QString &uri)
{
    const QByteArray u = ToAnsi(uri);
    return Call(&Functions::makeCall, accountId, u.constData());
}

int LibSipAgent::HangUp(int accountId, int callId, int code) { return Call(&Functions::hangUp, accountId, callId, code); }
int LibSipAgent::Answer(int accountId, int callId, int code) { return Call(&Functions::answer, accountId, callId, code); }

int LibSipAgent::SendDtmf(const QString &digits)
{
    const QByteArray d = ToAnsi(digits);
    return Call(&Functions::sendDtmf, d.constData());
}

int LibSipAgent::StartRecord(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    return Call(&Functions::startRecord, p.constData());
}

int LibSipAgent::StopRecord() { return Call(&Functions::stopRecord); }

int LibSipAgent::StartAllRecord(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    return Call(&Functions::startAllRecord, p.constData());
}

int LibSipAgent::StopAllRecord() { return Call(&Functions::stopAllRecord); }

int LibSipAgent::StartPlay(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    return Call(&Functions::startPlay, p.constData());
}

int LibSipAgent::StopPlay() { return Call(&Functions::stopPlay); }
int LibSipAgent::PausePlay() { return Call(&Functions::pausePlay); }
int LibSipAgent::ResumePlay() { return Call(&Functions::resumePlay); }
// The switch is passed as 1 or 0, since the library's interface takes int.
int LibSipAgent::ConnectMic(bool on) { return Call(&Functions::connectMic, int(on)); }
int LibSipAgent::ConnectSpk(bool on) { return Call(&Functions::connectSpk, int(on)); }
int LibSipAgent::SetMicLevel(int level) { return Call(&Functions::setMicLevel, level); }
int LibSipAgent::SetSpkLevel(int level) { return Call(&Functions::setSpkLevel, level); }
int LibSipAgent::SetPlayLevel(int percent) { return Call(&Functions::setPlayLevel, percent); }
int LibSipAgent::SetRecordLevel(int percent) { return Call(&Functions::setRecordLevel, percent); }
// Both levels are written through pointers. With no usable library they keep the caller's values,
// so the result must be checked before they are read; GetSignalLevel works the same way.
int LibSipAgent::GetAdjustLevel(int &mic, int &spk) { return Call(&Functions::getAdjustLevel, &mic, &spk); }
int LibSipAgent::GetSignalLevel(int &mic, int &spk) { return Call(&Functions::getSignalLevel, &mic, &spk); }
int LibSipAgent::PlayBusy() { return Call(&Functions::playBusy); }
int LibSipAgent::StopBusy() { return Call(&Functions::stopBusy); }
int LibSipAgent::PlayFail() { return Call(&Functions::playFail); }
int LibSipAgent::StopFail() { return Call(&Functions::stopFail); }

int LibSipAgent::PlayDigits(const QString &digits)
{
    const QByteArray d = ToAnsi(digits);
    // The length is that of the converted bytes, not of the QString, and excludes the closing NUL:
    // "12#" passes 3.
    return Call(&Functions::playDigits, d.constData(), int(d.size()));
}

int LibSipAgent::StopDigits() { return Call(&Functions::stopDigits); }
