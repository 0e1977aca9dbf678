#include "messagebox.h"

#include "log.h"
#include "startup.h"
#include "timescale.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultSeconds = 10;
// 7965 × 2445 twips at 15 twips a pixel.
constexpr int kWidth = 531;
constexpr int kHeight = 163;

QString ButtonCaption(int seconds)
{
    return "关闭(" + QString::number(seconds) + ")";
}

} // namespace

FTest::FTest(const QString &caption) : lblMsg(new QLabel), cmdOk(new QPushButton(ButtonCaption(kDefaultSeconds)))
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    setFixedSize(kWidth, kHeight);
    auto *icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    lblMsg->setWordWrap(true);
    auto *row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(lblMsg, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(cmdOk, 0, Qt::AlignRight);

    tmrCountDown.setInterval(ScaledMs(1000));
    connect(&tmrCountDown, &QTimer::timeout, this, &FTest::Tick);
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        tmrCountDown.stop();
        hide();
        TimeSeconds = 0;
    });
}

void FTest::ShowMessage(const QString &text)
{
    lblMsg->setText(text);
    if (isVisible())
        return; // the count-down goes on
    secondsLeft = TimeSeconds > 0 ? TimeSeconds : kDefaultSeconds;
    cmdOk->setText(ButtonCaption(secondsLeft));
    // On a 1920 × 1080 screen at the origin the centres are 959, 539 and 265, 81, which puts the
    // box at 694, 458.
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    tmrCountDown.start();
}

void FTest::Tick()
{
    // From 10, nine ticks show 9 down to 1 and the tenth hides the box, so the button does not
    // show 0.
    if (--secondsLeft <= 0) {
        tmrCountDown.stop();
        hide();
        return;
    }
    cmdOk->setText(ButtonCaption(secondsLeft));
}

QString FTest::Text() const
{
    return lblMsg->text();
}

QString FTest::ButtonText() const
{
    return cmdOk->text();
}

OperatorBox::~OperatorBox() = default;

bool OperatorBox::ReachesWindow() const
{
    return !Startup().aiMode && QGuiApplication::platformName() != QLatin1String("offscreen");
}

void OperatorBox::ShowMessage(const QString &text, int seconds)
{
    if (!ReachesWindow()) {
        TraceLine(text);
        return;
    }
    if (!box)
        box = std::make_unique<FTest>(caption);
    box->TimeSeconds = seconds;
    box->ShowMessage(text);
}
