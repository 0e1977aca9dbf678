// Values longer than their limits, through config.ini and setConfig: refused, so
// that the next notifications stay well inside the frame limit and the log small.
#include "linefixture.h"

#include <QFileInfo>

namespace {

using ValueLimits = LineTest;

TEST_F(ValueLimits, OverLongSettingsAreRefusedAndNotificationsStaySmall)
{
    // A 20 MB save path in config.ini is skipped with a log line.
    service.WriteFile("config.ini", "recordSavePath=/" + QByteArray(20 * 1024 * 1024, 'x') + "\r\nquality=6\r\n");
    ReadyLine(kQuickAnswer);
    EXPECT_TRUE(service.WaitForLog("配置项过长，已忽略: recordSavePath"));

    // A 76,000-character one in setConfig is refused as the wrong type.
    QJsonObject config{{"recordSavePath", "/" + QString(76000, 'r')}};
    int from = client.Received().size();
    const int id = client.Request("setConfig", {{"config", config}});
    const int reply = client.WaitFor(ReplyTo(id), from);
    ASSERT_GE(reply, 0);
    EXPECT_EQ(client.Received()[reply].value("code").toInt(), 500);
    EXPECT_EQ(client.Received()[reply].value("body").toObject().value("error").toString(), "Type mismatch");

    // The records stay where they were; the recording's notification is small.
    from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}});
    const int started = client.WaitFor([](const QJsonObject &m) { return m.value("route") == "onStartRecord"; }, from);
    ASSERT_GE(started, 0);
    EXPECT_LT(client.ReceivedText(started).size(), 1000);
    const QString url = QString::fromUtf8(
        QByteArray::fromBase64(client.Received()[started].value("body").toObject().value("url64").toString().toLatin1()));
    EXPECT_TRUE(url.startsWith("file://" + service.DataHome() + "Calvex/Records/")) << url.toStdString();
    client.Request("hangUp");
    ASSERT_GE(client.WaitForState(Ready, started), 0);

    EXPECT_LT(QFileInfo(service.LogName()).size(), 2 * 1024 * 1024);
}

} // namespace
