// e2efixture.h - the service as a process on the SIP component, driven through
// its link like a client; what the end-to-end tests of the softphone share.
#pragma once
#include "../sipagent/peers.h"
#include "linkclient.h"
#include "service.h"

#include <QFile>
#include <gtest/gtest.h>

namespace softphone::test {

using namespace sipagent::test;

inline const QString kScenarios = SOFTPHONE_SCENARIOS;

class SoftphoneE2e : public testing::Test {
protected:
    // The pace of the service's waits in tests that are not about their length.
    static constexpr double kTimeScale = 0.1;

    SoftphoneE2e() : service({"libsipagent.so"})
    {
        qputenv("SIPAGENT_BIND_ADDRESS", "127.0.0.1");
        service.SetTimeScale(kTimeScale);
    }

    // config.ini for an account at the server port, on the null audio device and
    // a local SIP port of the test's choosing (the default, 5060, is shared by
    // every test running at the same time).
    void Configure(int serverPort, const QByteArray &extra = "localSipMode=False\r\nsoftPhoneUserName=8001\r\n"
                                                              "softPhonePassword=pw\r\n")
    {
        ConfigureServer("127.0.0.1:" + QByteArray::number(serverPort), extra);
    }
    // The same with the server setting as written ("sips:127.0.0.1:5061").
    void ConfigureServer(const QByteArray &server, const QByteArray &extra)
    {
        service.WriteFile("config.ini", "softPhoneSipUrl=" + server + "\r\nsipNullAudio=" +
                                            QByteArray(nullAudio ? "True" : "False") + "\r\nrtpPort=" +
                                            QByteArray::number(freeUdpPort()) + "\r\n" + extra);
    }
    // Starts the service; setConfig applies the softphone block, which starts the
    // softphone and registers.
    void Start()
    {
        Launch();
        client.Request("setConfig", {});
    }
    // Starts the service and connects to it; the softphone is not started yet.
    void Launch()
    {
        linkPort = FreeLoopbackPort();
        process = &service.Start(QStringList{"--l=" + QString::number(linkPort), "--verbose=1"} + startArgs);
        ASSERT_TRUE(client.Connect(linkPort));
    }
    int linkPort = 0; // the service's port, for more clients
    QProcess *process = nullptr;
    bool nullAudio = true; // the softphone on the null device, not a sound card
    QStringList startArgs; // more options of the service (--ai=true ...)

    // Waits for the softphone's device-ready notification (state 7, type 4).
    QJsonObject WaitDeviceReady(int ms = 20000)
    {
        const int at = client.WaitFor(
            [](const QJsonObject &m) {
                return IsState(m, 7) && m.value("body").toObject().value("type").toInt() == 4;
            },
            0, ms);
        return at < 0 ? QJsonObject{} : client.Received()[at].value("body").toObject();
    }
    int WaitForRoute(const QString &route, int from = 0, int ms = 20000)
    {
        return client.WaitFor([&](const QJsonObject &m) { return m.value("route").toString() == route; }, from, ms);
    }
    // A scenario of the softphone tests with its placeholders filled in.
    std::string Scenario(const std::string &name, const std::vector<std::pair<std::string, std::string>> &values = {})
    {
        return filledScenario(files, kScenarios.toStdString() + "/" + name, values);
    }
    // The server scenario answering REGISTER with code and reason.
    std::string Server(const std::string &code, const std::string &reason)
    {
        return Scenario("server_talk.xml", {{"REG_CODE", code}, {"REG_REASON", reason}});
    }
    // Sends makeCall and waits for the Calling state (5); its index or -1.
    int Call(const QString &number, int ms = 15000)
    {
        const int from = client.Received().size();
        client.Request("makeCall", {{"cid", "c" + QString::number(from)}, {"to", number}});
        return client.WaitForState(5, from, ms);
    }
    // The service refuses a call within 3 s (on its clock) of the last one, as a
    // client that is too quick; this one tries again until the call is made.
    int CallWhenAllowed(const QString &number, int ms = 15000)
    {
        constexpr int kStepMs = 200;
        int calling = -1;
        for (int waited = 0; waited < ms && calling < 0; waited += kStepMs)
            calling = Call(number, kStepMs);
        return calling;
    }
    // A gateway in round-robin mode without password: Ready without a registrar.
    // sipPort: the softphone's SIP port, as sipagent0.ini keeps it.
    void GatewayLine(int &sipPort)
    {
        Configure(freeUdpPort(), "localSipMode=True\r\nroundRobin=True\r\n");
        Start();
        ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString();
        QFile ini(service.ProgramFolder() + "config/sipagent0.ini");
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        const int portAt = text.indexOf("Port=") + 5;
        sipPort = text.mid(portAt, text.indexOf('\r', portAt) - portAt).toInt();
        ASSERT_GT(sipPort, 0) << text.toStdString();
    }
    QString Number(int at) { return client.Received()[at].value("body").toObject().value("number").toString(); }
    std::string Text(int at) { return client.ReceivedText(at).toStdString(); }
    // What a sipp run with "-trace_msg -message_file files/messages.log" has
    // sent and received so far.
    std::string SippMessages() const
    {
        QFile trace(QString::fromStdString(files.file("messages.log")));
        return trace.open(QIODevice::ReadOnly) ? trace.readAll().toStdString() : std::string();
    }
    // Answers a request and so shows that every notification sent before it
    // has arrived; the routes of the notifications from index `from` on.
    QStringList RoutesUntilNow(int from)
    {
        const int id = client.Request("getVolumn");
        client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }, from);
        QStringList routes;
        for (int i = from; i < client.Received().size(); ++i)
            if (client.Received()[i].contains("route"))
                routes << client.Received()[i].value("route").toString();
        return routes;
    }
    static std::string StateText(int state, const std::string &number)
    {
        return R"({"type":4,"route":"onCallStateChange", "code":200, "body":{"state":)" + std::to_string(state) +
               R"(, "number":")" + number + R"("}})";
    }

    TempDir files;
    ServiceProcess service;
    LinkClient client;
};

} // namespace softphone::test
