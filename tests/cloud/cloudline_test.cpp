// The call-centre line in process, with real call control, against the fake
// cloud services: a call-out inside which the line is opened again.
#include "callcontrol.h"
#include "cloudline.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "fakecloud.h"
#include "fakeline.h"
#include "stateprobe.h"
#include "logfile.h"
#include "protocol.h"
#include "startup.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace testcreds;

namespace {

// The service's clock, with something run inside the waits of a given length.
class HookedClock : public CallClock {
public:
    int hookedMs = -1;
    std::function<void()> during = [] {};

    uint32_t Now() override { return ServiceClock().Now(); }
    void Wait(int ms) override
    {
        if (ms == hookedMs)
            std::exchange(during, [] {})();
        ServiceClock().Wait(ms);
    }
    void ProcessPending() override { ServiceClock().ProcessPending(); }
    bool Exiting() override { return ServiceClock().Exiting(); }
};

class NoBoxes : public CountdownBox {
public:
    void ShowMessage(const QString &text, int) override { shown << text; }
    QStringList shown;
};

class CallCentreLine : public testing::Test {
protected:
    void Start(const QJsonObject &answers)
    {
        Startup() = StartupSettings{};
        OpenLogFile(dir.filePath("log.txt"));
        cloud = std::make_unique<FakeCloud>(answers);
        ASSERT_TRUE(cloud->Running());
        QFile accounts(dir.filePath("accounts.conf"));
        ASSERT_TRUE(accounts.open(QIODevice::WriteOnly));
        accounts.write(AccountSetFile());
        accounts.close();
        values.softPhoneSipUrl = "2.2.2.2";
        values.softPhoneUserName = "8001";
        values.cloudAccountsFile = accounts.fileName();
        values.cloudMiHuaBase = cloud->Base("mihua");
        values.cloudStatusBase = cloud->Base("status");
        call.SetNotifier(&notifier);
        ASSERT_TRUE(line.Open(false));
        ASSERT_EQ(StateOf(call).mState, Ready);
    }
    ~CallCentreLine() override
    {
        OpenLogFile({});
        Startup() = StartupSettings{};
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeCloud> cloud;
    HookedClock clock;
    ServerView view;
    CallControl call{view, clock};
    FakeNotifier notifier;
    ConfigValues values;
    NoBoxes boxes;
    CloudLine line{{.events = call, .deferred = call.deferred, .values = values, .box = boxes, .clock = clock}};
};

// The sign-in wait of a call-out runs two starts of the line (the settings
// applied twice): the call goes on as one call of the agent.
TEST_F(CallCentreLine, OpenedTwiceWhileACallOutWaitsForTheSignIn)
{
    Start({{"signIn", QJsonArray{MiHuaAnswer(0), MiHuaAnswer(0), MiHuaAnswer(0), MiHuaAnswer(0)}},
           {"callOut", QJsonArray{MiHuaAnswer(100525), MiHuaAnswer(0, {{"callOut", QJsonObject{{"callId", "c-2"}}}})}},
           {"getUserState", QJsonArray{UserState(1), UserState(1), UserState(1), UserState(3)}}});
    clock.hookedMs = 1500;
    clock.during = [&] {
        EXPECT_TRUE(line.Open(false));
        EXPECT_TRUE(line.Open(false));
    };
    call.CallTo("10086");
    EXPECT_EQ(StateOf(call).mState, Calling);
    const QList<QJsonObject> callOut = cloud->Requests("callOut");
    ASSERT_EQ(callOut.size(), 2);
    EXPECT_EQ(cloud->Requests("signIn").size(), 4) << "the start's, the call's and the two starts'";
    EXPECT_EQ(notifier.sent.count(NotifyCallStateText(Calling, "")), 1);
    EXPECT_TRUE(std::none_of(notifier.sent.begin(), notifier.sent.end(),
                             [](const QString &n) { return n.contains("onCallFailed"); }));
}

} // namespace
