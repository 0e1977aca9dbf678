// libsipagent.so loaded as the service loads it (dlopen, RTLD_LOCAL) by a
// program that links the SIP library itself: the program's copy of the
// belle-sip functions comes first in the lookup order, so the component's
// definitions (internals.h) are never reached. The start check finds that out
// by itself, says so in two log lines, and the component still starts.

#include "dialhost/messagesink.h"

#include <belle-sip/belle-sip.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;

void post(void *, uint32_t message, uintptr_t wParam, intptr_t)
{
    const auto *event = reinterpret_cast<const SipEvent *>(wParam);
    std::lock_guard lock(logMutex);
    if (message == MSG_SIP_EVENT && event && event->type == 8)
        logLines.emplace_back(event->text);
}

template <typename Fn>
Fn function(void *library, const char *name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

} // namespace

TEST(HostLinksTheSipLibrary, StartCheckNamesTheUnreachedDefinitions)
{
    // Referenced, so that the link keeps the SIP library among this program's own.
    ASSERT_NE(reinterpret_cast<void *>(&belle_sip_stack_new), nullptr);
    setenv("SIPAGENT_BIND_ADDRESS", "127.0.0.1", 1);
    unsetenv("SIPAGENT_TEST_BYPASS_INTERNALS");
    void *library = dlopen(SIPAGENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto init = function<int (*)(intptr_t, int, int, int, int, int, int, int, int, int, int, int, int, int)>(
        library, "PjsipInit");
    const auto shutdown = function<int (*)()>(library, "PjsipShutdown");
    ASSERT_TRUE(init && shutdown);
    static MessageSink sink{&post, nullptr};
    ASSERT_EQ(init(reinterpret_cast<intptr_t>(&sink), 0, 0, 0, 0, 0, 0, 0, 1, 120, 360, 240, 60, 8), 0);
    EXPECT_EQ(shutdown(), 0);
    std::lock_guard lock(logMutex);
    ASSERT_EQ(logLines.size(), 2u) << ::testing::PrintToString(logLines);
    EXPECT_NE(logLines[0].find("belle_sip_stack_new"), std::string::npos) << logLines[0];
    EXPECT_NE(logLines[1].find("resolve to the library's"), std::string::npos) << logLines[1];
}
