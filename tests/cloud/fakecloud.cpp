#include "fakecloud.h"

#include "service.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray testcreds::AccountSetFile()
{
    return ("# test account sets\n"
            "2.2.2.2 = accountSid:" + kAccountSid + ",accountToken:" + kAccountToken + ",appId:" + kAppId +
            ",subAccountSid:" + kSubAccountSid + ",subAccountToken:" + kSubAccountToken + "\n"
            "1.1.1.1 = ACCOUNT_SID:" + kCallbackSid + ",APP_ID:" + kCallbackAppId + ",APP_Token:" + kCallbackToken +
            "\n")
        .toUtf8();
}

QJsonObject Answer(const QJsonObject &body, int status)
{
    return {{"status", status}, {"body", body}};
}

QJsonObject Misbehaving(const QJsonObject &answer, const QJsonObject &misbehaviour)
{
    QJsonObject out = answer;
    for (auto it = misbehaviour.begin(); it != misbehaviour.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

QJsonObject MiHuaAnswer(int respCode, const QJsonObject &extra)
{
    QJsonObject resp = extra;
    resp["respCode"] = respCode;
    return Answer({{"resp", resp}});
}

QJsonObject UserState(int status, const QString &callId, const QString &customer)
{
    return MiHuaAnswer(0, {{"getUserState", QJsonObject{{"status", status}, {"callId", callId}, {"customer", customer}}}});
}

namespace {

bool Run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

} // namespace

bool FakeCloud::MakeCertificates()
{
    const auto f = [&](const char *name) { return dir.filePath(name); };
    QFile ext(f("ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    ext.close();
    // Elliptic-curve keys: made in milliseconds where RSA keys take a good part of a second.
    const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout"};
    return Run("openssl", QStringList{"req", "-x509"} + newKey +
                              QStringList{f("ca.key"), "-out", f("ca.pem"), "-days", "2", "-subj", "/CN=dialhost test CA"}) &&
           Run("openssl", QStringList{"req"} + newKey +
                              QStringList{f("server.key"), "-out", f("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
           Run("openssl", {"x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"),
                           "-CAcreateserial", "-out", f("server.pem"), "-days", "2", "-extfile", f("ext.cnf")});
}

namespace {

QString FakeFolderTemplate()
{
    const QFileInfo memory("/dev/shm");
    const QString base = memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    return base + "/fakecloud-XXXXXX";
}

} // namespace

FakeCloud::FakeCloud(const QJsonObject &answers, bool https) : dir(FakeFolderTemplate()), https(https)
{
    // The listening sockets are made here and handed to the fake: their ports are
    // known at once, and no other process can take one before the fake has it
    // (a port chosen, let go and bound again races every connection made meanwhile).
    QJsonObject descriptors;
    for (const char *service : {"mihua", "callback", "status", "elsewhere"}) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(fd, 64) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        listeners.push_back(fd);
        ports[service] = ntohs(address.sin_port);
        descriptors[service] = fd;
    }
    const QJsonObject credentials{{"subAccountSid", testcreds::kSubAccountSid},
                                  {"subAccountToken", testcreds::kSubAccountToken},
                                  {"ACCOUNT_SID", testcreds::kCallbackSid},
                                  {"APP_ID", testcreds::kCallbackAppId},
                                  {"APP_Token", testcreds::kCallbackToken},
                                  {"statusAuthorization", testcreds::kStatusAuthorization}};
    QFile script(dir.filePath("script.json"));
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write(QJsonDocument(QJsonObject{{"answers", answers},
                                           {"credentials", credentials},
                                           {"ports", ports},
                                           {"descriptors", descriptors}})
                     .toJson());
    script.close();
    // The fake needs the standard library only: isolated and without site
    // packages, the interpreter starts in a fraction of the time.
    QStringList arguments{"-I", "-S", FAKECLOUD_SCRIPT, "--script", script.fileName(), "--log",
                          dir.filePath("requests.jsonl"), "--ready", dir.filePath("ready")};
    if (https) {
        if (!MakeCertificates())
            return;
        arguments += {"--cert", dir.filePath("server.pem"), "--key", dir.filePath("server.key")};
    }
    // Only the fake inherits the sockets (they are close-on-exec everywhere else).
    process.setChildProcessModifier([this] {
        for (const int fd : listeners)
            fcntl(fd, F_SETFD, 0);
    });
    process.start(FAKECLOUD_PYTHON, arguments);
    started = process.waitForStarted();
    CloseListeners();
}

void FakeCloud::CloseListeners()
{
    for (const int fd : listeners)
        close(fd);
    listeners.clear();
}

bool FakeCloud::Running()
{
    if (!listening && started) {
        const QString ready = dir.filePath("ready");
        // A bound for a machine that stalls now and then, not a pace: it is ready in
        // a fraction of a second.
        // (waitForFinished(0) reads the child's end without an event loop)
        listening = WaitUntil(
                        [&] {
                            return QFile::exists(ready) || process.waitForFinished(0) ||
                                   process.state() == QProcess::NotRunning;
                        },
                        60000, 10) &&
                    QFile::exists(ready);
        if (!listening)
            qWarning().noquote() << "the fake cloud did not start:" << process.readAllStandardError();
    }
    return listening;
}

FakeCloud::~FakeCloud()
{
    CloseListeners();
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString FakeCloud::Base(const QString &service) const
{
    const QString scheme = service == "callback" && https ? "https" : "http";
    return scheme + "://127.0.0.1:" + QString::number(ports.value(service).toInt());
}

void FakeCloud::Control(const QJsonObject &answers)
{
    QFile out(dir.filePath("control.json.tmp"));
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(QJsonDocument(answers).toJson());
    out.close();
    QFile::rename(out.fileName(), dir.filePath("control.json"));
}

QList<QJsonObject> FakeCloud::Requests(const QString &op) const
{
    QList<QJsonObject> out;
    QFile log(dir.filePath("requests.jsonl"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (!request.isEmpty() && (op.isEmpty() || request.value("op").toString() == op))
            out += request;
    }
    return out;
}
