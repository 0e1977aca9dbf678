// serverwindow.h - the service window: mostly hidden, shown for debugging. It
// shows the ServerView model and the output box.
#pragma once
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class FNumber;
class QPlainTextEdit;
class QPushButton;
class ServerView;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ServerWindow(const ServerView &view);

    // The title before the model's caption suffix (softphone mode and account).
    void SetBaseTitle(const QString &title);

    // The dial button: an empty number field gets the focus, else the number goes on.
    void DialClick();

    // Appends lines (each ended by CR LF) to the output box and scrolls to them.
    // The box keeps the view's outputLines most recent lines. While the window is
    // hidden the lines wait (as many as the box keeps) and go in when it is shown.
    void AppendOutput(const QString &text);

    FNumber &Keypad() { return *keypad; }

    // The folder the play button's file dialog opens in until a file is chosen;
    // then the chosen file's folder.
    void SetPlayFolder(const QString &folder) { playFolder = folder; }
    const QString &PlayFolder() const { return playFolder; }
    // The play button: a file dialog, then playClicked with the chosen file.
    void PlayClick();

signals:
    void optionClicked(int index);    // optDeviceOpts
    void serialClicked(int row);      // cboDevices
    void dialClicked(const QString &number); // cmdDial with a number in txtNumber
    void answerClicked();             // cmdOffhook
    void hangUpClicked();             // cmdHangUp
    void debugModeClicked();          // Command1 "调试模式"
    void openFolderClicked();         // cmdOpenFolder
    void volumeStepped(bool speaker, int step); // the speaker and microphone ^ and v
    void scanClicked();               // cmdScan
    void playClicked(const QString &file, bool online); // cmdPlay: the file chosen; online: chkPlayOnline ticked
    void testPlayClicked();           // cmdTestPlay
    void stopPlayClicked();           // cmdStopPlay

protected:
    // The close box only hides the window; the service goes on.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Refresh();
    void TrimUnshown(); // to the lines the box keeps

    const ServerView &view;
    QString baseTitle;
    QStringList unshown; // output lines that came while the window was hidden
    QLabel *lblDevice;
    QLabel *lblPrompt;
    QLabel *imgStatus;
    QPushButton *cmdDial;
    QPushButton *cmdOffhook;
    QPushButton *cmdHangUp;
    QPushButton *cmdPlay;
    QPushButton *cmdStopPlay;
    QPushButton *cmdTestPlay;
    QCheckBox *chkPlayOnline;
    QString playFolder;
    QPushButton *cmdScan;
    QPlainTextEdit *txtOutput;
    QButtonGroup *optDeviceOpts;
    QComboBox *cboDevices;
    QLineEdit *txtNumber;
    FNumber *keypad;
};
