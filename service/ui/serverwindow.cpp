#include "serverwindow.h"

#include "serverview.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString ImageText(StatusImage image)
{
    switch (image) {
    case StatusImage::PhoneBad: return "☎ ✗";
    case StatusImage::PhoneGood: return "☎ ✓";
    case StatusImage::Offhook: return "☏";
    case StatusImage::Offhook2: return "☏ …";
    case StatusImage::Calling: return "☏ ⇄";
    case StatusImage::Ring: return "☎ ♪";
    case StatusImage::Ring2: return "☎ ♫";
    case StatusImage::None: break;
    }
    return {};
}

void Apply(QPushButton *button, const ButtonLook &look)
{
    button->setVisible(look.visible);
    button->setEnabled(look.enabled);
}

} // namespace

ServerWindow::ServerWindow(const ServerView &view)
    : view(view), lblDevice(new QLabel), lblPrompt(new QLabel), imgStatus(new QLabel),
      cmdDial(new QPushButton("拨号")), cmdOffhook(new QPushButton("接听")), cmdHangUp(new QPushButton("挂断")),
      cmdPlay(new QPushButton("播放")), cmdStopPlay(new QPushButton("停止播放")), txtOutput(new QPlainTextEdit),
      optDeviceOpts(new QButtonGroup(this)), cboDevices(new QComboBox)
{
    // The device kinds; 1 and 3 are kinds this service cannot drive and stay hidden.
    auto *frmDevices = new QGroupBox("检测设备类型");
    auto *options = new QHBoxLayout(frmDevices);
    const char *captions[] = {"全部", "Marlo手机盒", "子佩系列语音盒", "杭普语音盒", "SIP软电话"};
    for (int i = 0; i < 5; ++i) {
        auto *option = new QRadioButton(captions[i]);
        option->setVisible(i != 1 && i != 3);
        optDeviceOpts->addButton(option, i);
        options->addWidget(option);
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
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {cmdDial, cmdOffhook, cmdHangUp, cmdPlay, cmdStopPlay})
        buttons->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frmDevices);
    layout->addWidget(cboDevices);
    layout->addWidget(lblDevice);
    layout->addWidget(imgStatus);
    layout->addWidget(lblPrompt);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel("日志消息:"));
    layout->addWidget(txtOutput);
    resize(640, 520);
    connect(&view, &ServerView::changed, this, &ServerWindow::Refresh);
    Refresh();
}

void ServerWindow::Refresh()
{
    lblDevice->setText(view.device);
    lblPrompt->setText(view.prompt);
    imgStatus->setText(ImageText(view.image));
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
}

void ServerWindow::AppendOutput(const QString &text)
{
    // One block per line: the CR LF that ends a box line ends its block.
    QString lines = text;
    lines.replace("\r\n", "\n");
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    txtOutput->appendPlainText(lines);
    txtOutput->moveCursor(QTextCursor::End);
    txtOutput->verticalScrollBar()->setValue(txtOutput->verticalScrollBar()->maximum());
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
