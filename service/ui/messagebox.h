// messagebox.h - FTest: the operator's message box. It stays on top, centred on
// the screen, and closes itself after a count-down shown on its button
// ("关闭(10)"); showing never blocks the caller. A second message while it is
// open replaces the text and the count-down goes on.
#pragma once
#include "countdownbox.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

class FTest : public QWidget {
    Q_OBJECT
public:
    // caption: the program's product name.
    explicit FTest(const QString &caption);

    // Seconds of the next count-down; 0: the default of 10. Callers set it before
    // ShowMessage; closing with the button sets it back to 0.
    int TimeSeconds = 0;

    void ShowMessage(const QString &text);
    // One second of the count-down.
    void Tick();

    QString Text() const;
    QString ButtonText() const;

private:
    QLabel *lblMsg;
    QPushButton *cmdOk;
    QTimer tmrCountDown;
    int secondsLeft = 0;
};

// The message box as call control and the lines reach it: shown where there is a
// display, written to the log in robot-call mode and without a display.
class OperatorBox : public CountdownBox {
public:
    explicit OperatorBox(const QString &caption) : caption(caption) {}
    ~OperatorBox() override;
    void ShowMessage(const QString &text, int seconds = kDefaultSeconds) override;
    bool ReachesWindow() const override;

private:
    QString caption;
    std::unique_ptr<FTest> box; // made when first shown
};
