#include "serverwindow.h"

#include "keypad.h"
#include "serverview.h"
#include "statuspictures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QShowEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kStatusPictureSize = 48;

void Apply(QPushButton *button, const ButtonLook &look)
{
    button->setVisible(look.visible);
    button->setEnabled(look.enabled);
}

} // namespace

ServerWindow::ServerWindow(const ServerView &view)
    : view(view), lblDevice(new QLabel), lblPrompt(new QLabel), imgStatus(new QLabel),
      cmdDial(new QPushButton("拨号")), cmdOffhook(new QPushButton("接听")), cmdHangUp(new QPushButton("挂断")),
      cmdPlay(new QPushButton("播放录音")), cmdStopPlay(new QPushButton("停止播放")), cmdTestPlay(new QPushButton("放音测试")),
      chkPlayOnline(new QCheckBox("播放到线路")), cmdScan(new QPushButton("扫描网段")),
      txtOutput(new QPlainTextEdit), optDeviceOpts(new QButtonGroup(this)), cboDevices(new QComboBox),
      txtNumber(new QLineEdit("10086")), keypad(new FNumber(this))
{
    // The device kinds; 1 and 3 are kinds this service cannot drive and stay hidden.
    auto *frmDevices = new QGroupBox("检测设备类型");
    auto *options = new QHBoxLayout(frmDevices);
    const char *captions[] = {"全部", "Marlo手机盒", "子佩系列语音盒", "杭普语音盒", "SIP软电话"};
    for (int i = 0; i < 5; ++i) {
        auto *option = new QRadioButton(captions[i]);
        optDeviceOpts->addButton(option, i);
        options->addWidget(option);
        // Hidden once it is a child: made visible without a parent it would become a
        // window of its own for a moment, measured and laid out with its fonts.
        option->setHidden(i == 1 || i == 3);
    }
    connect(optDeviceOpts, &QButtonGroup::idClicked, this, &ServerWindow::optionClicked);
    cboDevices->setVisible(false);
    connect(cboDevices, &QComboBox::activated, this, &ServerWindow::serialClicked);

    txtOutput->setObjectName("txtOutput");
    txtOutput->setReadOnly(true);
    txtOutput->setUndoRedoEnabled(false); // a read-only box keeps no history of its appends
    txtOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtOutput->setFont(QFont("宋体", 9));
    for (QLabel *label : {lblDevice, imgStatus, lblPrompt})
        label->setAlignment(Qt::AlignHCenter);
    imgStatus->setObjectName("imgStatus");
    imgStatus->setFixedHeight(kStatusPictureSize);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(txtNumber);
    for (QPushButton *button : {cmdDial, cmdOffhook, cmdHangUp, cmdPlay, cmdStopPlay})
        buttons->addWidget(button);
    connect(cmdDial, &QPushButton::clicked, this, &ServerWindow::DialClick);
    connect(cmdOffhook, &QPushButton::clicked, this, &ServerWindow::answerClicked);
    connect(cmdHangUp, &QPushButton::clicked, this, &ServerWindow::hangUpClicked);
    connect(cmdScan, &QPushButton::clicked, this, &ServerWindow::scanClicked);
    connect(cmdPlay, &QPushButton::clicked, this, &ServerWindow::PlayClick);
    connect(cmdStopPlay, &QPushButton::clicked, this, &ServerWindow::stopPlayClicked);
    connect(cmdTestPlay, &QPushButton::clicked, this, &ServerWindow::testPlayClicked);
    // The play-to-line box is hidden at load: the play button then plays on the local speaker.
    chkPlayOnline->setVisible(false);

    auto *tools = new QHBoxLayout;
    auto *cmdNumber = new QPushButton("数字键盘");
    connect(cmdNumber, &QPushButton::clicked, this, [this] { keypad->ShowOver(*this); });
    auto *command1 = new QPushButton("调试模式");
    connect(command1, &QPushButton::clicked, this, &ServerWindow::debugModeClicked);
    auto *cmdOpenFolder = new QPushButton("打开目录");
    connect(cmdOpenFolder, &QPushButton::clicked, this, &ServerWindow::openFolderClicked);
    for (QPushButton *button : {cmdNumber, command1, cmdOpenFolder, cmdScan, cmdTestPlay})
        tools->addWidget(button);
    tools->addWidget(chkPlayOnline);
    // The softphone's levels: speaker and microphone, each up and down.
    for (const auto &[caption, speaker] : {std::pair{"耳机", true}, std::pair{"麦克", false}}) {
        tools->addWidget(new QLabel(caption));
        for (const auto &[arrow, step] : {std::pair{"^", 1}, std::pair{"v", -1}}) {
            auto *button = new QPushButton(arrow);
            button->setFixedWidth(28);
            connect(button, &QPushButton::clicked, this, [this, speaker = speaker, step = step] { emit volumeStepped(speaker, step); });
            tools->addWidget(button);
        }
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frmDevices);
    layout->addWidget(cboDevices);
    layout->addWidget(lblDevice);
    layout->addWidget(imgStatus);
    layout->addWidget(lblPrompt);
    layout->addLayout(buttons);
    layout->addLayout(tools);
    layout->addWidget(new QLabel("日志消息:"));
    layout->addWidget(txtOutput);
    // The window keeps the size it first had; the status lines stay centred.
    setFixedSize(640, 520);
    connect(&view, &ServerView::changed, this, &ServerWindow::Refresh);
    Refresh();
}

void ServerWindow::SetBaseTitle(const QString &title)
{
    baseTitle = title;
    Refresh();
}

void ServerWindow::Refresh()
{
    setWindowTitle(baseTitle + view.captionSuffix);
    lblDevice->setText(view.device);
    lblPrompt->setText(view.prompt);
    imgStatus->setPixmap(StatusPicture(view.image, kStatusPictureSize, devicePixelRatio()));
    Apply(cmdDial, view.dial);
    Apply(cmdOffhook, view.answer);
    Apply(cmdHangUp, view.hangUp);
    Apply(cmdPlay, view.play);
    Apply(cmdStopPlay, view.stopPlay);
    if (QAbstractButton *option = optDeviceOpts->button(view.deviceOption))
        option->setChecked(true);
    QSignalBlocker quiet(cboDevices);
    QStringList rows;
    for (int i = 0; i < cboDevices->count(); ++i)
        rows << cboDevices->itemText(i);
    if (rows != view.serials) {
        cboDevices->clear();
        cboDevices->addItems(view.serials);
    }
    cboDevices->setCurrentIndex(view.selectedSerial);
    // Blocks are lines here: the box drops its oldest lines beyond the limit.
    if (txtOutput->maximumBlockCount() != view.outputLines)
        txtOutput->setMaximumBlockCount(view.outputLines);
    TrimUnshown();
}

void ServerWindow::DialClick()
{
    if (txtNumber->text().isEmpty()) {
        txtNumber->setFocus();
        return;
    }
    emit dialClicked(txtNumber->text());
}

void ServerWindow::PlayClick()
{
    // No file-type filter: the line decides what it can play.
    const QString file = QFileDialog::getOpenFileName(this, "播放录音", playFolder);
    if (file.isEmpty())
        return;
    playFolder = QFileInfo(file).absolutePath();
    emit playClicked(file, chkPlayOnline->isChecked());
}

void ServerWindow::AppendOutput(const QString &text)
{
    // One block per line: the CR LF that ends a box line ends its block.
    QString lines = text;
    lines.replace("\r\n", "\n");
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    if (!isVisible()) {
        // Laying out a line loads the fonts of its characters (megabytes for the Chinese
        // ones): a hidden window keeps its lines until it is shown.
        unshown += lines.split(u'\n');
        TrimUnshown();
        return;
    }
    txtOutput->appendPlainText(lines);
    // The caret goes to the start of the last line, as after a text ended by CR LF:
    // the view stays at column 0, where every line shows its time stamp, however
    // long a line before it was.
    txtOutput->moveCursor(QTextCursor::End);
    txtOutput->moveCursor(QTextCursor::StartOfBlock);
    txtOutput->horizontalScrollBar()->setValue(0);
    txtOutput->verticalScrollBar()->setValue(txtOutput->verticalScrollBar()->maximum());
}

void ServerWindow::TrimUnshown()
{
    if (view.outputLines > 0 && unshown.size() > view.outputLines)
        unshown.erase(unshown.begin(), unshown.end() - view.outputLines);
}

void ServerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (unshown.isEmpty())
        return;
    const QString lines = unshown.join(u'\n');
    unshown.clear();
    AppendOutput(lines);
}

void ServerWindow::closeEvent(QCloseEvent *event)
{
    if (event->spontaneous()) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
}
