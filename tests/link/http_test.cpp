// PostToClient against an HTTP server of the test's own.
#include "http.h"
#include "httpserver.h"
#include "log.h"
#include "protocol.h"
#include "qtprint.h"
#include "rawclient.h"
#include "startup.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs PostToClient against a local HttpServer and against a port with no listener, checking the
// request bytes in one case and the log line in the other. The target port is taken from the
// shared Startup() settings, so each test sets it before posting.
TEST(PostToClient, SendsActCallWithTheData)
{
    HttpServer client(200);
    Startup().clientPort = client.Port();
    PostToClient(ClientCallData(ClientCall::Phone, QString::fromUtf8("138中")));
    ASSERT_TRUE(client.WaitFor(1));
    EXPECT_EQ(client.Requests().front().body, "act=call&data={phone:\"138%E4%B8%AD\"}");
    // The length counts the encoded body: the one Chinese character takes nine bytes as %E4%B8%AD.
    EXPECT_TRUE(client.Requests().front().head.contains("Content-Length: 36"));
}

TEST(PostToClient, NobodyListeningIsLogged)
{
    QTemporaryDir dir;
    OpenLogFile(dir.filePath("log.log"));
    Startup().clientPort = FreePort();
    PostToClient(ClipboardOffData());
    // The lines must be on disk before the file is read back.
    FlushLog();
    QFile log(dir.filePath("log.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringDecoder gbk("GBK");
    EXPECT_TRUE(QString(gbk(log.readAll())).contains("通知协商端口失败，错误号:"));
}

} // namespace
