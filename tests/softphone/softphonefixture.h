// softphonefixture.h - the service as a process on the SIP component, driven
// through its link like a client, against sipp on loopback.
#pragma once
#include "../sipagent/peers.h"
#include "linkclient.h"
#include "service.h"

#include <QFile>
#include <gtest/gtest.h>

class SoftphoneE2e : public testing::Test {
protected:
    SoftphoneE2e() : service({"libsipagent.so"}) { qputenv("SIPAGENT_BIND_ADDRESS", "127.0.0.1"); }

    // config.ini for an account at the server port, on the null audio device.
    void Configure(int serverPort, const QByteArray &extra = "localSipMode=False\r\nsoftPhoneUserName=8001\r\n"
                                                              "softPhonePassword=pw\r\n")
    {
        service.WriteFile("config.ini", "softPhoneSipUrl=127.0.0.1:" + QByteArray::number(serverPort) +
                                            "\r\nsipNullAudio=True\r\n" + extra);
    }
    // Starts the service; setConfig applies the softphone block, which starts the
    // softphone and registers.
    void Start()
    {
        const int port = FreeLoopbackPort();
        service.Start({"--l=" + QString::number(port), "--verbose=1"});
        ASSERT_TRUE(client.Connect(port));
        client.Request("setConfig", {});
    }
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
    // A scenario of this folder with each placeholder replaced by its value.
    std::string Scenario(const QString &name, const QList<QPair<QByteArray, QByteArray>> &values = {})
    {
        QFile in(QString(SOFTPHONE_SCENARIOS) + "/" + name);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QByteArray text = in.readAll();
        for (const auto &[key, value] : values)
            text.replace(key, value);
        QFile out(QString::fromStdString(files.file(name.toStdString())));
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(text);
        return files.file(name.toStdString());
    }
    // The server scenario answering REGISTER with code and reason.
    std::string Server(const std::string &code, const std::string &reason)
    {
        return Scenario("server_talk.xml",
                        {{"REG_CODE", QByteArray::fromStdString(code)}, {"REG_REASON", QByteArray::fromStdString(reason)}});
    }
    // A gateway in round-robin mode without password: Ready without a registrar.
    // sipPort: the softphone's SIP port, as sipagent0.ini keeps it.
    void GatewayLine(int &sipPort)
    {
        Configure(sipagent::test::freeUdpPort(), "localSipMode=True\r\nroundRobin=True\r\n");
        Start();
        ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString();
        QFile ini(service.ProgramFolder() + "config/sipagent0.ini");
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        sipPort = text.mid(text.indexOf("Port=") + 5, 4).toInt();
        ASSERT_GT(sipPort, 0) << text.toStdString();
    }
    QString Number(int at) { return client.Received()[at].value("body").toObject().value("number").toString(); }

    sipagent::test::TempDir files;
    ServiceProcess service;
    LinkClient client;
};
