// The windows as the agent sees them, without a display: what each control does,
// and a picture of each window written to the test output folder.
#include "keypad.h"
#include "messagebox.h"
#include "serverview.h"
#include "serverwindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

void Picture(QWidget &widget, const QString &name)
{
    QDir().mkpath(PICTURES_DIR);
    widget.grab().save(QString(PICTURES_DIR) + "/" + name + ".png");
}

QPushButton *Button(QWidget &parent, const QString &caption)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>())
        if (button->text() == caption)
            return button;
    return nullptr;
}

TEST(MessageBox, CountsDownAndASecondMessageOnlyReplacesTheText)
{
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
    for (int i = 0; i < 14; ++i)
        box.Tick();
    EXPECT_FALSE(box.isVisible());
}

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
    for (QChar key : QString("12#"))
        keypad.Press(key);
    Button(keypad, "*")->click();
    EXPECT_EQ(keypad.Display(), "12#*");
    EXPECT_EQ(pressed.count(), 4);
    Picture(keypad, "keypad");
    Button(keypad, "关闭")->click();
    EXPECT_FALSE(keypad.isVisible());
}

TEST(ServiceWindow, DialWithAnEmptyFieldOnlyFocusesIt)
{
    ServerView view;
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
    view.prompt = "设备正常待命...";
    view.device = "已连接子佩语音盒";
    view.Changed();
    window.AppendOutput("11:52:03:120 开始新通话\r\n");
    Picture(window, "window");
}

TEST(ServiceWindow, TitleCarriesTheSoftphoneCaption)
{
    ServerView view;
    ServerWindow window(view);
    window.SetBaseTitle("Pimlo服务-版本:60");
    view.captionSuffix = " 版本:60 sip模式, 帐户:8002";
    view.Changed();
    EXPECT_EQ(window.windowTitle(), "Pimlo服务-版本:60 版本:60 sip模式, 帐户:8002");
}

} // namespace
