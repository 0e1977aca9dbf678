// qnviccub.cpp - the C functions of the library, over one Device.
#include "qnviccub.h"

#include "dialhost/voiceboxcodes.h"
#include "device.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

// Plain C names with default visibility, so a host can look the functions up by name in the shared
// library.
#define VBOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

vbox::Device &TheDevice()
{
    // Built on the first call and shared by the whole process; threads arriving together still
    // construct it once.
    static vbox::Device device;
    return device;
}

constexpr int kClosed = -1;           // what every call answers while no box is open

// The folder this library was loaded from: it holds virtualbox.ini and the
// control socket.
std::string LibraryFolder()
{
    Dl_info info{};
    // The address of one of the library's own functions leads to the library's file, not to the
    // program that loaded it.
    if (!dladdr(reinterpret_cast<void *>(&QNV_OpenDevice), &info) || !info.dli_fname)
        return ".";
    char resolved[PATH_MAX];
    // Symbolic links are followed, so the folder is that of the real file; if that fails, the path
    // as loaded is used.
    std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    size_t slash = path.rfind('/');
    // "/opt/box/lib.so" gives "/opt/box", "/lib.so" gives "/", and a bare name gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

VBOX_EXPORT int QNV_OpenDevice(int type, int value, const char *)
{
    // Other types answer 0 and leave the device as it is.
    if (type != 0)
        return 0;
    return TheDevice().open(LibraryFolder(), value == 1);
}

VBOX_EXPORT int QNV_CloseDevice(int, int)
{
    // Both arguments are ignored: the whole device is closed whichever channel is named.
    TheDevice().close();
    return 1;
}

VBOX_EXPORT int QNV_DevInfo(int channel, int what)
{
    // The unnamed parameter is the time, which this query does not need.
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms) { return box.devInfo(channel, what); });
}

VBOX_EXPORT int QNV_Event(int channel, int code, intptr_t window, const char *, const char *, int)
{
    if (code != vbox::kRegisterWindow)
        return 0;
    // The integer carries the address of a MessageSink. This goes straight to the device, not
    // through call, so kClosed is not supplied here.
    return TheDevice().setSink(channel, reinterpret_cast<const MessageSink *>(window));
}

VBOX_EXPORT int QNV_SetDevCtrl(int channel, int code, int value)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms now) {
        return box.setControl(channel, code, value, now);
    });
}

VBOX_EXPORT int QNV_GetDevCtrl(int channel, int code)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms) { return box.control(channel, code); });
}

VBOX_EXPORT int QNV_SetParam(int channel, int code, int value)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms) { return box.setParam(channel, code, value); });
}

VBOX_EXPORT int QNV_GetParam(int channel, int code)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms) { return box.param(channel, code); });
}

VBOX_EXPORT int QNV_General(int channel, int code, int value, const char *text)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms now) {
        return box.general(channel, code, value, text, now);
    });
}

VBOX_EXPORT int QNV_PlayFile(int channel, int code, int handle, int value, const char *text)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms now) {
        return box.playFile(channel, code, handle, value, text, now);
    });
}

// The meaning of a and b depends on code: format and mask for a start, handle and volume for
// RecordVolume. For RecordPath the path is an output buffer of b bytes, hence not const.
VBOX_EXPORT int QNV_RecordFile(int channel, int code, int a, int b, char *path)
{
    return TheDevice().call(kClosed, [&](vbox::VirtualBox &box, vbox::Ms now) {
        return box.recordFile(channel, code, a, b, path, now);
    });
}
