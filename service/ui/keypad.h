// keypad.h - FNumber: the keypad of the service window. Borderless, centred on its
// owner; "0" to "9", "*" and "#" are appended to its display and reported, "关闭"
// closes it.
#pragma once
#include <QWidget>

class QLineEdit;

class FNumber : public QWidget {
    Q_OBJECT
public:
    explicit FNumber(QWidget *owner);

    // Shows the keypad centred on its owner.
    void ShowOver(const QWidget &owner);
    // What a click on a key does.
    void Press(QChar key);
    QString Display() const;

signals:
    void keyPressed(QChar key); // to be sent as DTMF where the line sends it

private:
    QLineEdit *display;
};
