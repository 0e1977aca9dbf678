// The service window on an X server with a window manager, as the agent sees it:
// pictures of it taken by the X server, in each state of the line, and the output
// box read from its picture; the operator's message box, compared with one drawn
// with the text it should show.
#include "audiocheck.h"
#include "display.h"
#include "linefixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

class Desktop : public LineTest {
protected:
    void SetUp() override
    {
        if (screen.name.isEmpty())
            GTEST_SKIP() << "Xvfb could not start";
        display = screen.name;
    }
    // The service ends before its X server does.
    void TearDown() override
    {
        if (process)
            service.Stop(*process);
    }

    // The service shown, on a line that is ready.
    void ShowReadyLine(const QByteArray &boxIni)
    {
        StartService(boxIni, {"--c=show"});
        ASSERT_TRUE(CheckDevice(2).value("success").toBool());
        ASSERT_GE(client.WaitForState(Ready), 0) << "the line never became ready";
    }

    // The service window's id, once it shows.
    quint64 Window()
    {
        quint64 id = 0;
        EXPECT_TRUE(WaitUntil([&] { return (id = screen.WindowId("Pimlo服务")) != 0; })) << "the window never showed";
        return id;
    }

    // Waits until a picture of the window passes check (the window repaints on its
    // own time); the last picture taken.
    QImage PictureWhen(const std::function<bool(const QImage &)> &check)
    {
        const quint64 id = Window();
        QImage picture;
        WaitUntil([&] { return !(picture = screen.Grab(id)).isNull() && check(picture); }, 10000, 100);
        return picture;
    }

    void Save(const QImage &picture, const QString &name)
    {
        QDir().mkpath(PICTURES_DIR);
        picture.save(QString(PICTURES_DIR) + "/" + name + ".png");
    }

    Display screen{true};
};

bool Dark(QRgb pixel)
{
    return qGray(pixel) < 140;
}

// The text lines an output box shows, read off a picture of the window: the box is
// the tallest band of rows that are mostly the white of an edit box; a line is a
// run of rows with dark pixels. Counted over the box's whole width and over its
// first columns only.
struct BoxReading {
    int lines = 0;
    int linesAtTheLeft = 0;
};

BoxReading ReadOutputBox(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    auto whiteRow = [&](int y) {
        int white = 0;
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255);
        return white > image.width() * 2 / 5;
    };
    int top = 0, bottom = 0; // the tallest band [top, bottom)
    for (int y = 0; y < image.height();) {
        int end = y;
        while (end < image.height() && whiteRow(end))
            ++end;
        if (end - y > bottom - top)
            top = y, bottom = end;
        y = end + 1;
    }
    BoxReading reading;
    if (bottom - top < 40)
        return reading;
    int left = 0, right = image.width() - 1;
    while (left < right && image.pixel(left, top) != qRgb(255, 255, 255))
        ++left;
    while (right > left && image.pixel(right, top) != qRgb(255, 255, 255))
        --right;
    const int strip = left + 24; // the first three or four characters
    bool inLine = false, inLeftLine = false;
    for (int y = top; y < bottom; ++y) {
        bool any = false, atLeft = false;
        for (int x = left; x < right; ++x) {
            if (Dark(image.pixel(x, y))) {
                any = true;
                atLeft = atLeft || x < strip;
            }
        }
        reading.lines += any && !inLine;
        reading.linesAtTheLeft += atLeft && !inLeftLine;
        inLine = any;
        inLeftLine = atLeft;
    }
    return reading;
}

TEST_F(Desktop, TheOutputBoxShowsTheStartOfEveryLineAfterALongOne)
{
    // Records and a prompt in folders with long names: the lines of the recording
    // and of the playback run far past the box's width, and the playback's line is
    // the last one while the prompt plays.
    const QString longName = QString("客户通话录音存放文件夹/").repeated(4);
    const QString records = service.DataHome() + longName.chopped(1);
    service.SetEnvironment("XDG_DATA_HOME", records);
    const QString prompt = service.DataHome() + "prompts/" + longName + "欢迎致电.wav";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(prompt).path()));
    ASSERT_TRUE(WriteTone(prompt, 30, 440));
    ShowReadyLine(kQuickAnswer);
    ASSERT_TRUE(service.WaitForLog("已开启剪贴板监控")); // the end of the window's load
    client.Request("makeCall", {{"to", "10086"}});
    ASSERT_GE(client.WaitForState(Conversation), 0);
    ASSERT_TRUE(service.WaitForLog("开始文件录音: " + records));
    client.Request("play", {{"file", prompt}});
    ASSERT_TRUE(service.WaitForLog("开始播放文件: " + prompt));

    BoxReading reading;
    const QImage picture = PictureWhen([&](const QImage &p) {
        reading = ReadOutputBox(p);
        return reading.lines >= 6 && reading.linesAtTheLeft == reading.lines;
    });
    Save(picture, "window-long-lines");
    EXPECT_GE(reading.lines, 6) << "the box shows the lines of the start and the call";
    EXPECT_EQ(reading.linesAtTheLeft, reading.lines) << "every line shows its first characters";
}

// The window in each state the virtual box goes through, a picture of each in the
// test output folder (docs/desktop.md shows them). Pictures of two states differ.
TEST_F(Desktop, PicturesOfEachState)
{
    QList<QImage> pictures;
    auto picture = [&](const QString &name) {
        // Each state's picture differs from the one before, once the window has
        // repainted.
        const QImage taken = PictureWhen([&](const QImage &p) { return pictures.isEmpty() || p != pictures.last(); });
        ASSERT_FALSE(taken.isNull());
        EXPECT_TRUE(pictures.isEmpty() || taken != pictures.last()) << name.toStdString();
        pictures << taken;
        Save(taken, "window-" + name);
    };
    // No headset: a call waits for the handset; the far end answers when told; a
    // ring cycle long enough for its picture.
    StartService("headset=0\nanswerMs=600000\nringIntervalMs=600000\n", {"--c=show"});
    picture("initializing");
    ASSERT_TRUE(CheckDevice(2).value("success").toBool());
    int at = client.WaitForState(Ready);
    ASSERT_GE(at, 0);
    picture("ready");

    client.Request("makeCall", {{"to", "13800138000"}});
    ASSERT_GE(at = client.WaitForState(WaitOffHook, at), 0);
    picture("waitoffhook");
    ASSERT_EQ(box.Command("lift"), "ok");
    ASSERT_GE(at = client.WaitForState(Calling, at), 0);
    picture("calling");
    ASSERT_EQ(box.Command("answer"), "ok");
    ASSERT_GE(at = client.WaitForState(Conversation, at), 0);
    picture("conversation");
    ASSERT_EQ(box.Command("hangup"), "ok");
    ASSERT_GE(at = client.WaitForState(Ready, at), 0);

    ASSERT_EQ(box.Command("ring 13900001111"), "ok");
    ASSERT_GE(client.WaitForState(Ring, at), 0);
    picture("ring");
}

// A picture of the operator's box, in two bands: above its button (the icon
// and the text) and the button's row.
QImage AboveTheButton(const QImage &box)
{
    return box.copy(0, 0, box.width(), box.height() * 3 / 5).convertToFormat(QImage::Format_RGB32);
}

QImage ButtonRow(const QImage &box)
{
    return box.copy(0, box.height() * 3 / 5, box.width(), box.height()).convertToFormat(QImage::Format_RGB32);
}

bool HasText(const QImage &picture)
{
    const QImage text = AboveTheButton(picture);
    for (int y = 0; y < text.height(); ++y)
        for (int x = text.width() / 10; x < text.width(); ++x)
            if (Dark(text.pixel(x, y)))
                return true;
    return false;
}

// A call whose recording cannot start (the records folder so deep that the
// file's path is beyond the box's 259 bytes) brings the operator's box up
// while the service window stays hidden: on top, in the middle of the screen,
// showing the reason; it counts down on its button and closes itself.
TEST_F(Desktop, TheAgentIsShownWhyTheCallGoesUnrecorded)
{
    const QString home = service.DataHome() + QString(210, 'd') + "/";
    ASSERT_TRUE(QDir().mkpath(home));
    service.SetEnvironment("XDG_DATA_HOME", home);
    pace = 0.5; // the box stays 5 s, time for a few pictures of its count-down
    StartService(kQuickAnswer);
    ASSERT_TRUE(CheckDevice(2).value("success").toBool());
    ASSERT_GE(client.WaitForState(Ready), 0);
    client.Request("makeCall", {{"to", "10086"}});
    const int talking = client.WaitForState(Conversation);
    ASSERT_GE(talking, 0);
    ASSERT_TRUE(service.WaitForLog("本次通话未录音，录音文件路径过长: "));
    const QString text = QRegularExpression("本次通话未录音，录音文件路径过长: [^\\r\\n]+").match(service.Log()).captured(0);
    ASSERT_TRUE(text.endsWith("-1-10086.wav")) << text.toStdString();

    quint64 id = 0;
    ASSERT_TRUE(WaitUntil([&] { return (id = screen.WindowId("Pimlo服务")) != 0; })) << "the box never showed";
    EXPECT_EQ(screen.VisibleTitles("Pimlo服务").size(), 1) << "the service window stays hidden";
    EXPECT_TRUE(screen.Property(id, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"))
        << screen.Property(id, "_NET_WM_STATE").toStdString();
    const QRect where = screen.Geometry(id);
    EXPECT_EQ(where.size(), QSize(531, 163));
    const QPoint off = where.center() - QRect(QPoint(0, 0), screen.ScreenSize()).center();
    EXPECT_LT(off.manhattanLength(), 60) << "the box is " << off.x() << "," << off.y() << " off the middle";

    // Its text, pixel for pixel as the box draws this text.
    QImage shown, expected;
    ASSERT_TRUE(WaitUntil([&] { return HasText(shown = screen.Grab(id)); })) << "the box shows no text";
    QProcess reference;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", screen.name);
    reference.setProcessEnvironment(env);
    reference.start(QString(PROGRAM_DIR) + "/boxreference", {text});
    quint64 referenceId = 0;
    ASSERT_TRUE(WaitUntil([&] { return (referenceId = screen.WindowId("boxreference")) != 0; }));
    ASSERT_TRUE(WaitUntil([&] { return HasText(expected = screen.Grab(referenceId)); }));
    reference.kill();
    reference.waitForFinished();
    Save(shown, "operator-box");
    EXPECT_EQ(AboveTheButton(shown), AboveTheButton(expected)) << "the box shows another text";

    // The count-down goes on on its button, then the box closes by itself.
    QImage later;
    EXPECT_TRUE(WaitUntil([&] { return (later = screen.Grab(id)).isNull() || ButtonRow(later) != ButtonRow(shown); },
                          30000, 100));
    EXPECT_FALSE(later.isNull()) << "the box closed before its count-down showed";
    EXPECT_TRUE(WaitUntil([&] { return screen.WindowId("Pimlo服务") == 0; }, 30000, 100)) << "the box stays";
    client.Request("hangUp");
    EXPECT_GE(client.WaitForState(Ready, talking), 0);
}

} // namespace
