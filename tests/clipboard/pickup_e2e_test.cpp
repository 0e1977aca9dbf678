// The pickup in the real service on a private X server: a copy by another program
// opens the menu at the pointer, the choice reaches the client's HTTP server.
#include "display.h"
#include "httpserver.h"
#include "linkclient.h"
#include "service.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class ClipboardPickup : public testing::Test {
protected:
    void SetUp() override
    {
        if (display.name.isEmpty())
            GTEST_SKIP() << "Xvfb could not start";
        StartService();
    }
    void StartService()
    {
        // Nothing here is about the length of the service's waits (the start-up
        // self-test's among them); an HTTP request's 2 s limit still lasts 1 s, so
        // that a loaded machine does not make the service give up on the client.
        service.SetTimeScale(0.5);
        process = &service.Start({"--l=" + QString::number(port), "--p=" + QString::number(client.Port()), "--verbose=true"},
                                 display.name);
        ASSERT_TRUE(service.WaitForLog("已开启剪贴板监控")) << service.Log().toStdString();
        ASSERT_TRUE(client.WaitFor(1)) << service.Log().toStdString(); // the port announcement
    }
    void TearDown() override
    {
        for (QProcess *p : xclips) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }

    QProcessEnvironment X() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display.name);
        return env;
    }
    // Copies text as another program does; xclip keeps serving it until the end,
    // telling on its standard error of each request it waits for.
    void Copy(const QString &text)
    {
        QFile input(texts.filePath(QString::number(xclips.size())));
        ASSERT_TRUE(input.open(QIODevice::WriteOnly));
        input.write(text.toUtf8());
        input.close();
        const quint32 before = display.ClipboardOwner();
        auto *xclip = new QProcess;
        xclip->setProcessEnvironment(X());
        xclip->setStandardInputFile(input.fileName());
        xclip->setStandardErrorFile(input.fileName() + ".err");
        xclip->start("xclip", {"-verbose", "-selection", "clipboard"});
        ASSERT_TRUE(xclip->waitForStarted());
        xclips << xclip;
        // It tells that it waits for its first request just before it takes the
        // clipboard: the copy is made once the X server has a new owner.
        ASSERT_TRUE(WaitUntil([&] { return Requested(xclips.size() - 1, 1) && display.ClipboardOwner() != before; }))
            << "xclip never took the clipboard";
    }
    // Whether xclip of copy `index` waits for its request number n.
    bool Requested(int index, int n) const
    {
        QFile log(texts.filePath(QString::number(index) + ".err"));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("selection request number " + QByteArray::number(n));
    }
    // Whether a program has read the text of copy `index` (xclip waits for its
    // second request once it has answered the first).
    bool CopyRead(int index) const { return Requested(index, 2); }
    // The service's only window on the screen is its menu.
    bool MenuOnScreen() const
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(X());
        xdotool.start("xdotool", {"search", "--onlyvisible", "--class", "dialhost"});
        xdotool.waitForFinished();
        return !xdotool.readAllStandardOutput().trimmed().isEmpty();
    }
    // Opens the menu by a copy and waits until it shows on the screen, where it
    // takes the keys.
    void CopyToMenu(const QString &text, int menus)
    {
        Copy(text);
        ASSERT_TRUE(WaitUntil([&] { return MenusShown() == menus; }));
        ASSERT_TRUE(WaitUntil([&] { return MenuOnScreen(); })) << "the menu never showed";
    }
    void Keys(const QStringList &keys)
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(X());
        xdotool.start("xdotool", QStringList{"key", "--delay", "50"} + keys);
        xdotool.waitForFinished();
    }
    int MenusShown() const { return service.Log().count("Enter ShowClipBoardMenu"); }
    QStringList Posted()
    {
        QStringList bodies;
        for (const HttpServer::Request &r : client.Requests())
            bodies << QString::fromUtf8(r.body);
        return bodies;
    }

    // Sends a request on the link and waits for its reply.
    void Ask(LinkClient &link, const QString &route)
    {
        const int id = link.Request(route);
        ASSERT_GE(link.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }), 0) << route.toStdString();
    }

    Display display;
    int port = FreeLoopbackPort();
    HttpServer client{200};
    ServiceProcess service;
    QProcess *process = nullptr;
    QList<QProcess *> xclips;
    QTemporaryDir texts;
};

TEST_F(ClipboardPickup, DialChoicePostsTheNumber)
{
    CopyToMenu("123-4567-8901", 1);
    Keys({"Down", "Return"});
    ASSERT_TRUE(client.WaitFor(2));
    EXPECT_EQ(Posted().last(), "act=call&data={phone:\"12345678901\"}");

    // Short numbers open nothing; the same number again opens the menu again.
    Copy("10086");
    // At a person's pace: two copies a few milliseconds apart can both read as the
    // second one, so the next comes once the service has read this one.
    ASSERT_TRUE(WaitUntil([&] { return CopyRead(1); }));
    CopyToMenu("123-4567-8901", 2);
    Keys({"Escape"});
    EXPECT_FALSE(service.Log().contains("number=10086"));
}

TEST_F(ClipboardPickup, SwitchingOffFromTheMenuTellsTheClient)
{
    CopyToMenu("13800138000", 1);
    Keys({"Down", "Down", "Down", "Down", "Return"}); // past dial, text, add: switch off
    ASSERT_TRUE(client.WaitFor(2));
    EXPECT_EQ(Posted().last(), "act=call&data={clipboard:false}");
    EXPECT_TRUE(service.WaitForLog("已关闭剪贴板监控"));

    Copy("13900139000");
    EXPECT_FALSE(WaitUntil([&] { return MenusShown() > 1; }, 500)) << "the pickup is off"; // a menu comes within 100 ms
}

TEST_F(ClipboardPickup, ClientSwitchesThePickupOffAndOn)
{
    LinkClient link;
    ASSERT_TRUE(link.Connect(port));
    Ask(link, "unloadClipCall");
    ASSERT_TRUE(client.WaitFor(2));
    EXPECT_EQ(Posted().last(), "act=call&data={clipboard:false}");
    Ask(link, "unloadClipCall"); // already off: nothing more is sent
    Ask(link, "loadClipCall");
    EXPECT_TRUE(WaitUntil([&] { return service.Log().count("已开启剪贴板监控") == 2; }));
    EXPECT_EQ(client.Requests().size(), 2u) << Posted().join(" | ").toStdString();

    CopyToMenu("13800138000", 1);
    Keys({"Escape"});
}

TEST_F(ClipboardPickup, ASpreadsheetCellPostsTheDigitsAlone)
{
    // A cell as a spreadsheet copies it (CR LF after it, or tabs for the empty cells
    // beside it), as a text editor on this desktop copies a line, and with blanks.
    const QStringList cells[] = {{"13800138005\r\n", "13800138005"},
                                 {"\t13800138006\t", "13800138006"},
                                 {"13800138007\n", "13800138007"},
                                 {" 138-0013-8008 ", "13800138008"}};
    int menus = 0;
    for (const QStringList &cell : cells) {
        CopyToMenu(cell[0], ++menus);
        Keys({"Down", "Return"});
        ASSERT_TRUE(client.WaitFor(1 + menus));
        EXPECT_EQ(Posted().last(), "act=call&data={phone:\"" + cell[1] + "\"}");
    }
    EXPECT_TRUE(service.Log().contains("number=13800138005\r\n")) << "the menu's number is the digits too";
}

// A number already on the clipboard when the pickup is switched on: its first
// copy opens the menu, and so does the next; the copy made before never does.
enum class CopiedWhen {
    BeforeStart,
    WhilePickupOff, // the client switches the pickup off, and on after the copy
    // The same, with the service held while the copy is made and the pickup
    // switched on: the X server's word of the copy and the request wait for it
    // together, and the request may be handled first.
    WhileOffAndServiceHeld,
};
struct AlreadyCopied {
    const char *name;
    const char *text;
    CopiedWhen when;
};

class NumberAlreadyCopied : public ClipboardPickup, public testing::WithParamInterface<AlreadyCopied> {
protected:
    void SetUp() override
    {
        if (display.name.isEmpty())
            GTEST_SKIP() << "Xvfb could not start";
        if (GetParam().when == CopiedWhen::BeforeStart)
            Copy(GetParam().text);
        StartService();
    }
};

TEST_P(NumberAlreadyCopied, EachCopyOpensTheMenu)
{
    const AlreadyCopied &c = GetParam();
    if (c.when != CopiedWhen::BeforeStart) {
        LinkClient link;
        ASSERT_TRUE(link.Connect(port));
        Ask(link, "unloadClipCall");
        const bool held = c.when == CopiedWhen::WhileOffAndServiceHeld;
        if (held)
            kill(pid_t(process->processId()), SIGSTOP);
        Copy(c.text);
        const int id = link.Request("loadClipCall");
        if (held)
            kill(pid_t(process->processId()), SIGCONT);
        ASSERT_GE(link.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }), 0);
        ASSERT_TRUE(WaitUntil([&] { return service.Log().count("已开启剪贴板监控") == 2; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return CopyRead(0); })) << "the service read the clipboard when the pickup came on";
    const QString number = QString(c.text).remove('-');
    for (int menus = 1; menus <= 2; ++menus) {
        CopyToMenu(number, menus);
        // A menu on the screen takes keys once it holds the keyboard, which may come
        // a moment later: the key is pressed again until the menu has closed.
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (service.Log().count("Leave ShowClipBoardMenu") == menus)
                    return true;
                Keys({"Escape"});
                return false;
            },
            15000, 300))
            << "menu " << menus << "\n" << service.Log().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pickup, NumberAlreadyCopied,
                         testing::Values(AlreadyCopied{"AtStart", "13800138000", CopiedWhen::BeforeStart},
                                         AlreadyCopied{"AtStartWithDashes", "138-0013-8000", CopiedWhen::BeforeStart},
                                         AlreadyCopied{"AtLoadClipCall", "13800138000", CopiedWhen::WhilePickupOff},
                                         AlreadyCopied{"AtLoadClipCallOnABusyService", "13800138000",
                                                       CopiedWhen::WhileOffAndServiceHeld}),
                         [](const testing::TestParamInfo<AlreadyCopied> &info) { return std::string(info.param.name); });

} // namespace
