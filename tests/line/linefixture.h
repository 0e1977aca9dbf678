// linefixture.h - the service on the virtual voice box, driven by a real client.
#pragma once
#include "linkclient.h"
#include "service.h"
#include "callcontrolstate.h"
#include "virtualbox.h"

#include <gtest/gtest.h>

#include <algorithm>

class LineTest : public testing::Test {
protected:
    LineTest() : service({"libqnviccub.so", "libbridge.so"}), box(service.ProgramFolder()) {}

    // The pace of the service's waits and of the box's line (DIALHOST_TIME_SCALE and
    // the box's timeScale) in tests not about the length of a wait: both at the same
    // pace, the events keep their order against the service's timers. A test about a
    // wait's length sets `pace` to 1 before it starts the service, or checks the
    // scaled length.
    static constexpr double kPace = 0.1;
    double pace = kPace;

    // The line's own timings where a test is not about them: short busy tones. A
    // test's own lines come after and win. The far end answers after its 2 s, so that
    // the Calling state shows on its own; a ring cycle keeps its 5 s, so that a call
    // the service answers has not rung again on the way.
    static constexpr char kQuickLine[] = "busyToneMs=50\n";
    // For tests that only need a call in conversation.
    static constexpr char kQuickAnswer[] = "answerMs=200\n";

    // Writes virtualbox.ini, starts the service and connects the client.
    void StartService(const QByteArray &boxIni = {}, const QStringList &arguments = {})
    {
        service.WriteFile("virtualbox.ini", QByteArray(kQuickLine) + "timeScale=" + QByteArray::number(pace) + "\n" + boxIni);
        service.SetTimeScale(pace);
        port = FreeLoopbackPort();
        process = &service.Start(QStringList{"--l=" + QString::number(port)} + arguments, display);
        ASSERT_TRUE(client.Connect(port)) << "the service did not take the connection:\n"
                                          << service.Log().toStdString();
    }

    // Reads what the service sends for as long as ms of its own time last at the
    // pace (never below 100 ms): for what must not come.
    void Settle(int ms) { client.Drain(std::max(100, int(ms * pace))); }

    // checkDevice with option n; waits for the device-ready notification (state 7).
    QJsonObject CheckDevice(int n, const QJsonObject &extra = {})
    {
        QJsonObject body = extra;
        body["n"] = n;
        const int from = client.Received().size();
        client.Request("checkDevice", body);
        const int at = client.WaitForState(7, from, 20000);
        return at < 0 ? QJsonObject{} : client.Received()[at].value("body").toObject();
    }

    // A voice box that is found and whose line is Ready.
    void ReadyLine(const QByteArray &boxIni = {})
    {
        StartService(boxIni);
        ASSERT_TRUE(CheckDevice(2).value("success").toBool());
        ASSERT_GE(client.WaitForState(2), 0) << "the line never became ready";
    }

    QString display; // the X display the service runs on; empty: none (offscreen)
    ServiceProcess service;
    VirtualBoxControl box;
    LinkClient client;
    QProcess *process = nullptr;
    int port = 0;
};
