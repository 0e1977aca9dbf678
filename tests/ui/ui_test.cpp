// The windows as the agent sees them, without a display: what each control does,
// and a picture of each window written to the test output folder.
#include "keypad.h"
#include "messagebox.h"
#include "serverview.h"
#include "serverwindow.h"
#include "statuspictures.h"
#include "fserver2.h"
#include "asrtest.h"
#include "configvalues.h"
#include "startup.h"
#include "userstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QFileSystemModel>
#include <QTreeView>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The result of save is not checked: a picture that cannot be written does not fail the test.
void Picture(QWidget &widget, const QString &name)
{
    QDir().mkpath(PICTURES_DIR);
    widget.grab().save(QString(PICTURES_DIR) + "/" + name + ".png");
}

// Compares the whole caption, so a button that counts down is found only under its present number,
// as "关闭(20)". Gives null when no button matches, and most callers use the result at once.
QPushButton *Button(QWidget &parent, const QString &caption)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>())
        if (button->text() == caption)
            return button;
    return nullptr;
}

TEST(MessageBox, CountsDownAndASecondMessageOnlyReplacesTheText)
{
    // The test calls Tick itself, so the count does not depend on real time passing.
    FTest box("Pimlo服务");
    box.TimeSeconds = 15;
    box.ShowMessage("未检测到麦克风");
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.ButtonText(), "关闭(15)");
    box.Tick();
    box.ShowMessage("SIP帐户登录失败");
    EXPECT_EQ(box.Text(), "SIP帐户登录失败");
    EXPECT_EQ(box.ButtonText(), "关闭(14)") << "the count-down goes on";
    Picture(box, "messagebox");
    // One tick took the count from 15 to 14 before the second message; these 14 take it to 0,
    // which closes the box.
    for (int i = 0; i < 14; ++i)
        box.Tick();
    EXPECT_FALSE(box.isVisible());
}

// Closing with the button sets the count to 0, and a message shown at 0 starts from 10. The 20 set
// before does not come back.
TEST(MessageBox, TheButtonClosesAndTheNextCountStartsFromTen)
{
    FTest box("Pimlo服务");
    box.TimeSeconds = 20;
    box.ShowMessage("a");
    Button(box, "关闭(20)")->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.TimeSeconds, 0);
    box.ShowMessage("b");
    EXPECT_EQ(box.ButtonText(), "关闭(10)");
}

TEST(Keypad, KeysAreShownAndReported)
{
    QWidget owner;
    FNumber keypad(&owner);
    QSignalSpy pressed(&keypad, &FNumber::keyPressed);
    keypad.ShowOver(owner);
    // Three keys come through Press and one through a click on its button; both ways must reach
    // the display and the signal, which makes four reports.
    for (QChar key : QString("12#"))
        keypad.Press(key);
    Button(keypad, "*")->click();
    EXPECT_EQ(keypad.Display(), "12#*");
    EXPECT_EQ(pressed.count(), 4);
    Picture(keypad, "keypad");
    Button(keypad, "关闭")->click();
    EXPECT_FALSE(keypad.isVisible());
}

// A new window already has 10086 in the field, so the first click dials it. After the field is
// cleared the count of signals has to stay at 1.
TEST(ServiceWindow, DialWithAnEmptyFieldOnlyFocusesIt)
{
    ServerView view;
    // Set before the window is built, because a click on a disabled button emits nothing.
    view.dial.enabled = true;
    ServerWindow window(view);
    QSignalSpy dialled(&window, &ServerWindow::dialClicked);
    window.show();
    Button(window, "拨号")->click();
    ASSERT_EQ(dialled.count(), 1);
    EXPECT_EQ(dialled.at(0).at(0).toString(), "10086");

    window.findChild<QLineEdit *>()->clear();
    Button(window, "拨号")->click();
    EXPECT_EQ(dialled.count(), 1);
    // From here on the test only fills the window for its picture.
    view.prompt = "设备正常待命...";
    view.device = "已连接子佩语音盒";
    view.Changed();
    window.AppendOutput("11:52:03:120 开始新通话\r\n");
    Picture(window, "window");
}

// Answers the next file dialog with a file, or cancels it when the file is empty,
// and keeps the folder the dialog opened in.
class DialogAnswer {
public:
    explicit DialogAnswer(const QString &file)
    {
        // The click that opens the dialog does not return until the dialog closes, so the answer
        // has to be queued before it and runs in the dialog's own event loop. The object must
        // outlive that click, since the timer's function captures it.
        QTimer::singleShot(0, [this, file] { Answer(file); });
    }
    QString openedIn;
    bool answered = false;

private:
    void Answer(const QString &file)
    {
        // The timer may fire before the dialog is the active modal window; it then tries again
        // every 10 ms.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, [this, file] { Answer(file); });
            return;
        }
        answered = true;
        // Read before a file is selected, so that it is the folder the dialog opened in and not
        // one the selection led to.
        openedIn = dialog->directory().absolutePath();
        Picture(*dialog, "playdialog");
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        static_cast<QDialog *>(dialog)->accept(); // the file dialog's own accept, through the public base
    }
};

TEST(ServiceWindow, PlaybackButtons)
{
    QTemporaryDir records, prompts;
    const QString prompt = prompts.filePath("prompt.wav");
    // Creates an empty file for the dialog to select. Its content does not matter, as the window
    // only reports the path in a signal.
    QFile(prompt).open(QIODevice::WriteOnly);
    ServerView view;
    ServerWindow window(view);
    // A folder other than the prompt's, so that the first dialog and the next one can be told
    // apart by where they open.
    window.SetPlayFolder(records.path());
    QSignalSpy played(&window, &ServerWindow::playClicked);
    QSignalSpy tested(&window, &ServerWindow::testPlayClicked);
    QSignalSpy stopped(&window, &ServerWindow::stopPlayClicked);
    window.show();

    // The play-to-line box is hidden at load: the chosen file plays on the local speaker.
    QCheckBox *online = window.findChild<QCheckBox *>();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->text(), "播放到线路");
    EXPECT_FALSE(online->isVisible());
    {
        DialogAnswer answer(prompt);
        Button(window, "播放录音")->click();
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(answer.openedIn, QDir(records.path()).absolutePath());
    }
    ASSERT_EQ(played.count(), 1);
    EXPECT_EQ(played.at(0).at(0).toString(), prompt);
    EXPECT_FALSE(played.at(0).at(1).toBool());
    // The next dialog opens in the folder chosen last; a cancelled one plays nothing.
    online->setChecked(true);
    {
        DialogAnswer answer({});
        Button(window, "播放录音")->click();
        EXPECT_EQ(answer.openedIn, QDir(prompts.path()).absolutePath());
    }
    EXPECT_EQ(played.count(), 1);
    {
        DialogAnswer answer(prompt);
        Button(window, "播放录音")->click();
    }
    ASSERT_EQ(played.count(), 2);
    EXPECT_TRUE(played.at(1).at(1).toBool()) << "the box ticked: into the line";

    Button(window, "放音测试")->click();
    // This first click comes while the button is disabled and must not be reported; the same click
    // counts once the view enables it.
    EXPECT_EQ(tested.count(), 1);
    // Stop is enabled while a file plays (the model says so).
    Button(window, "停止播放")->click();
    EXPECT_EQ(stopped.count(), 0);
    view.stopPlay.enabled = true;
    view.play.enabled = false;
    view.prompt = "通话中...,正在播放录音...";
    view.Changed();
    Button(window, "停止播放")->click();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(Button(window, "播放录音")->isEnabled());
    Picture(window, "window-playing");
}

TEST(ServiceWindow, TitleCarriesTheSoftphoneCaption)
{
    ServerView view;
    ServerWindow window(view);
    // The title is the base and the suffix joined with nothing between them; the space comes from
    // the suffix itself.
    window.SetBaseTitle("Pimlo服务-版本:60");
    view.captionSuffix = " 版本:60 sip模式, 帐户:8002";
    view.Changed();
    EXPECT_EQ(window.windowTitle(), "Pimlo服务-版本:60 版本:60 sip模式, 帐户:8002");
}

// The images that both picture tests go through. None is left out because it has no picture, and a
// new image is tested only once it is added here.
const StatusImage kImages[] = {StatusImage::PhoneBad, StatusImage::PhoneGood, StatusImage::Offhook, StatusImage::Offhook2,
                               StatusImage::Calling,  StatusImage::Ring,      StatusImage::Ring2};

TEST(StatusPictures, OnePictureForEachImageDrawnAndDistinct)
{
    QList<QImage> drawn;
    for (StatusImage image : kImages) {
        const QImage picture = StatusPicture(image, 48).toImage();
        ASSERT_EQ(picture.size(), QSize(48, 48)) << int(image);
        // Counts the pixels that are not fully transparent. More than 48 * 48 / 5 = 460 of the
        // 2304 must be painted, so a stray dot does not pass as a picture.
        int painted = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                painted += qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_GT(painted, 48 * 48 / 5) << "image " << int(image) << " is drawn";
        // Each picture is compared with all those before it, so in the end every pair has been
        // compared.
        EXPECT_FALSE(drawn.contains(picture)) << "image " << int(image) << " has a picture of its own";
        drawn << picture;
    }
    EXPECT_TRUE(StatusPicture(StatusImage::None, 48).isNull());
    EXPECT_EQ(StatusPicture(StatusImage::Ring, 48, 2).size(), QSize(96, 96)) << "sharp on a screen of twice the density";
}

TEST(ServiceWindow, TheStatusSlotShowsTheStatePictureFromTheStart)
{
    ServerView view;
    ServerWindow window(view);
    window.show();
    const QLabel *slot = window.findChild<QLabel *>("imgStatus");
    ASSERT_NE(slot, nullptr);
    // Compares pixel by pixel, so the expected picture has to be drawn for the window's own pixel
    // ratio; at another ratio its size would differ.
    auto shows = [&](StatusImage image) {
        return slot->pixmap().toImage() == StatusPicture(image, 48, window.devicePixelRatio()).toImage();
    };
    // Checked before the first Changed(), so the window must have set the picture while it was
    // built or shown.
    EXPECT_TRUE(shows(StatusImage::PhoneBad)) << "the picture of the state at start";
    for (StatusImage image : kImages) {
        view.image = image;
        view.Changed();
        EXPECT_TRUE(shows(image)) << int(image);
    }
    Picture(window, "window-ring");
}

TEST(TestWindow, TheFolderTreeScrollsToTheRememberedFolder)
{
    // Many folders beside the remembered one: it lies far below the tree's first rows.
    QTemporaryDir root;
    // Padding to three digits makes the order by name the order by number: folder 250 has 250 of
    // its siblings before it.
    for (int i = 0; i < 300; ++i)
        QDir(root.path()).mkpath(QString("录音%1").arg(i, 3, 10, QChar('0')));
    const QString remembered = QDir(root.path()).filePath("录音250/今天");
    ASSERT_TRUE(QDir().mkpath(remembered));
    // Set before the setting is written, so that a store kept under the XDG config folder writes
    // into the temporary one and not into the user's own.
    qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
    WriteUserSetting("TestPath", remembered);

    Startup() = StartupSettings{};
    Startup().asrTestEngine = 0; // the online engine: with no file given nothing runs
    ConfigValues values;
    AsrTestRun run(values);
    FServer2 window(run);
    window.Load({});
    auto *tree = window.findChild<QTreeView *>();
    ASSERT_NE(tree, nullptr);
    // All three must hold: a current row, the remembered path in it, and its whole rectangle
    // inside the visible part of the tree.
    const auto shown = [&] {
        const QModelIndex current = tree->currentIndex();
        return current.isValid() && current.data(QFileSystemModel::FilePathRole).toString() == remembered &&
               tree->viewport()->rect().contains(tree->visualRect(current));
    };
    // The file system model reads folders in the background and delivers them through the event
    // loop, so the tree gets there only while events are processed. The deadline ends the wait
    // when it never does.
    const QDeadlineTimer deadline(15000);
    while (!shown() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shown()) << "the remembered folder is selected and in view";
    Picture(window, "testwindow");
    // The variable belongs to the whole process, and the folder it names goes with this test.
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
