// Settings through the link: setConfig and config.ini reaching the virtual box.
#include "linefixture.h"

namespace {

using Settings = LineTest;

TEST_F(Settings, SetConfigReachesTheBox)
{
    ReadyLine();
    const int id = client.Request("setConfig", {{"config", QJsonObject{{"busyCount", 4}, {"dialSpeed", "200"}, {"ctrlRecvDTMF", 1}}}});
    ASSERT_GE(client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }), 0);
    EXPECT_EQ(box.Param(1), 4);
    EXPECT_EQ(box.Param(7), 200);
    EXPECT_EQ(box.Control(10), 1);
    EXPECT_TRUE(service.WaitForLog("检测忙音个数:4"));
    EXPECT_TRUE(service.WaitForLog("接收DTMF 已启用"));
}

TEST_F(Settings, ConfigFileRulesAndItsPrecedenceOverTheClient)
{
    service.WriteFile("config.ini", "busyCount=6\r\n#dialSpeed=99\r\nringbackCount=-1\r\nspkAM=5=6\r\nbusyCount=7\r\n");
    ReadyLine();
    EXPECT_EQ(box.Param(1), 6);   // the first line with a key wins
    EXPECT_EQ(box.Param(7), 150); // a commented line: the default
    EXPECT_EQ(box.Param(12), 2);  // -1 counts as absent: the default
    EXPECT_EQ(box.Param(51), 5);  // the text between the first and second "="

    const int id = client.Request("setConfig", {{"config", QJsonObject{{"busyCount", 4}}}});
    ASSERT_GE(client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }), 0);
    EXPECT_EQ(box.Param(1), 6); // the file is merged after the client's values
}

} // namespace
