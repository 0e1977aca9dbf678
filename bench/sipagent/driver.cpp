// sipagent_driver: libsipagent.so behind a line-command interface, so the
// benchmark drives it the way it drives other SIP user agents' consoles.
//
//   init PORT [log]       PjsipInit on the null audio device, 8 kHz (log: forward log lines)
//   register SERVER USER PASSWORD   (PASSWORD "-" for none)
//   call URI              PjsipMakeCall on the last account
//   hangup                PjsipHangUp on the last call
//   quit
//
// Every event is printed as "event TYPE ACCOUNT A B TEXT"; every command
// answers "ok" or "error STATUS".

#include "sipagentapi.h"

#include <dialhost/messagesink.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

std::mutex outputMutex;
int lastCall = -1;

void post(void *, uint32_t, uintptr_t wParam, intptr_t)
{
    const auto *ev = reinterpret_cast<const SipEvent *>(wParam);
    std::lock_guard lock(outputMutex);
    if (ev->type == 2 || ev->type == 1)
        lastCall = ev->a;
    std::printf("event %d %d %d %d %s\n", ev->type, ev->account, ev->a, ev->b, ev->text);
    std::fflush(stdout);
}

void answer(int status)
{
    std::lock_guard lock(outputMutex);
    if (status == 0)
        std::printf("ok\n");
    else
        std::printf("error %d\n", status);
    std::fflush(stdout);
}

} // namespace

int main()
{
    MessageSink sink{post, nullptr};
    int account = -1;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "init") {
            int port = 0;
            std::string log;
            in >> port >> log;
            answer(PjsipInit(reinterpret_cast<intptr_t>(&sink), port, 0, 0, log == "log" ? 1 : 0, 0, 0, 0, 1, 120, 360,
                             240, 60, 8));
        } else if (cmd == "register") {
            std::string server, user, password;
            in >> server >> user >> password;
            answer(PjsipRegister(server.c_str(), user.c_str(), password == "-" ? "" : password.c_str(), &account));
        } else if (cmd == "call") {
            std::string uri;
            in >> uri;
            answer(PjsipMakeCall(account, uri.c_str()));
        } else if (cmd == "hangup") {
            int call;
            {
                std::lock_guard lock(outputMutex);
                call = lastCall;
            }
            answer(PjsipHangUp(account, call, 0));
        } else if (cmd == "quit") {
            break;
        }
    }
    PjsipShutdown();
    return 0;
}
