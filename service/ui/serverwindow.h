// serverwindow.h - the service window: mostly hidden, shown for debugging.
#pragma once
#include <QWidget>

class QPlainTextEdit;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    ServerWindow();

    // Appends text to the output box and scrolls to it.
    void AppendOutput(const QString &text);
    QString OutputText() const;

protected:
    // The close box only hides the window; the service goes on.
    void closeEvent(QCloseEvent *event) override;

private:
    QPlainTextEdit *txtOutput;
};
