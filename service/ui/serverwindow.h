// serverwindow.h - the service window: mostly hidden, shown for debugging. It
// shows the ServerView model and the output box.
#pragma once
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ServerView;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ServerWindow(const ServerView &view);

    // Appends lines (each ended by CR LF) to the output box and scrolls to them.
    // The box keeps the view's outputLines most recent lines.
    void AppendOutput(const QString &text);

signals:
    void optionClicked(int index);    // optDeviceOpts
    void serialClicked(int row);      // cboDevices

protected:
    // The close box only hides the window; the service goes on.
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();

    const ServerView &view;
    QLabel *lblDevice;
    QLabel *lblPrompt;
    QLabel *imgStatus;
    QPushButton *cmdDial;
    QPushButton *cmdOffhook;
    QPushButton *cmdHangUp;
    QPushButton *cmdPlay;
    QPushButton *cmdStopPlay;
    QPlainTextEdit *txtOutput;
    QButtonGroup *optDeviceOpts;
    QComboBox *cboDevices;
};
