// Finding the line: checkDevice on the virtual voice box, through the link.
#include "linefixture.h"

#include <QFile>

namespace {

using Detection = LineTest;

TEST_F(Detection, VoiceBoxFoundThenLineReady)
{
    StartService();
    const QJsonObject ready = CheckDevice(2);
    EXPECT_EQ(ready.value("type").toInt(), 2);
    EXPECT_TRUE(ready.value("success").toBool());
    EXPECT_EQ(ready.value("serial").toInt(), 1001);
    EXPECT_FALSE(ready.value("version").toString().isEmpty());
    // The line-state check answers "idle with dial tone": the line is ready.
    EXPECT_GE(client.WaitForState(2), 0);
    EXPECT_TRUE(service.WaitForLog("初始化设备成功 通道数:1"));
    // The initial switches reached the box.
    EXPECT_EQ(box.Control(6), -1);
    EXPECT_EQ(box.Param(9), 50);
}

TEST_F(Detection, NoBoxPluggedFails)
{
    StartService("plugged=0\n");
    const QJsonObject ready = CheckDevice(2);
    EXPECT_EQ(ready.value("type").toInt(), 0);
    EXPECT_FALSE(ready.value("success").toBool());
    EXPECT_EQ(client.States().value(0, -1), 0);
    EXPECT_TRUE(service.WaitForLog("初始化设备失败,请检查设备是否已正常插入USB口，并安装了驱动！\r\n"
                                       "如何语音盒灯亮着，请确认已关闭其他使用设备的程序或重启系统后再尝试。"));
}

TEST_F(Detection, MissingLibraryIsAFailedOpen)
{
    QFile::remove(service.ProgramFolder() + "libqnviccub.so");
    StartService();
    const QJsonObject ready = CheckDevice(2);
    EXPECT_FALSE(ready.value("success").toBool());
    EXPECT_TRUE(service.WaitForLog("初始化设备失败"));
    EXPECT_EQ(process->state(), QProcess::Running);
}

class UnknownKinds : public LineTest, public testing::WithParamInterface<int> {};

TEST_P(UnknownKinds, TryNothing)
{
    StartService();
    const QJsonObject ready = CheckDevice(GetParam());
    EXPECT_EQ(ready.value("type").toInt(), 0);
    EXPECT_FALSE(ready.value("success").toBool());
    EXPECT_FALSE(service.Log().contains("初始化设备"));
    EXPECT_TRUE(box.Command("state").isEmpty()); // the box was never opened
}

INSTANTIATE_TEST_SUITE_P(Options, UnknownKinds, testing::Values(1, 3));

TEST_F(Detection, SerialChoosesTheChannel)
{
    StartService("serials=1001,1002\n");
    const QJsonObject ready = CheckDevice(2, {{"s", "1002"}});
    EXPECT_EQ(ready.value("serial").toInt(), 1002);
    EXPECT_GE(client.WaitForState(2), 0);
    EXPECT_TRUE(service.WaitForLog("通道2 序列号:1002"));
    // The switches went to the second channel.
    EXPECT_EQ(box.Command("@1 state").contains("\"6\":-1"), true);
}

TEST_F(Detection, SecondRequestDuringDetectionStartsNone)
{
    // The second request must come while the first detection waits: at the
    // quick pace that wait is short enough for a loaded machine to miss it.
    pace = 1;
    StartService("plugged=0\n");
    client.Request("checkDevice", {{"n", 2}});
    // The first detection starts after 500 ms and then waits a second for the box.
    ASSERT_TRUE(service.WaitForLog("CheckDeviceImp"));
    client.Request("checkDevice", {{"n", 2}});
    ASSERT_GE(client.WaitForState(7), 0);
    Settle(2500);
    EXPECT_EQ(service.Log().count("\tCheckDeviceImp\r\n"), 1);
}

TEST_F(Detection, VolumesFromTheBoxOrTheSoftphoneLevels)
{
    StartService();
    // Before detection softphone control is on: the stored levels answer.
    int id = client.Request("getVolumn");
    int at = client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; });
    ASSERT_GE(at, 0);
    EXPECT_EQ(client.Received()[at].value("body").toObject(), (QJsonObject{{"spkVolumn", 11}, {"micVolumn", 4}}));

    // The apply that follows the box's opening sets the stored levels (spkAM, micAM,
    // written by the read above): change them once the line is ready.
    ASSERT_TRUE(CheckDevice(2).value("success").toBool());
    ASSERT_GE(client.WaitForState(Ready), 0);
    client.Request("setSpkVolumn", {{"volumn", 7}});
    client.Request("setMicVolumn", {{"volumn", 5}});
    id = client.Request("getVolumn");
    at = client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; });
    ASSERT_GE(at, 0);
    EXPECT_EQ(client.Received()[at].value("body").toObject(), (QJsonObject{{"spkVolumn", 7}, {"micVolumn", 5}}));
    EXPECT_EQ(box.Param(51), 7);
    EXPECT_EQ(box.Param(50), 5);
}

TEST_F(Detection, UnloadRefusesNewClientsAndTheProcessStays)
{
    StartService();
    ASSERT_TRUE(CheckDevice(2).value("success").toBool());
    client.Request("unload");
    ASSERT_TRUE(WaitUntil([&] { return !client.Connected() || (client.Drain(100), !client.Connected()); }));
    LinkClient late;
    EXPECT_FALSE(late.Connect(port, 300)); // the port is closed once the client is let go
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_TRUE(box.Command("state").isEmpty()); // the box was closed
}

} // namespace
