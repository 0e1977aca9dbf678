/*
 * Lays out a small fixed-size keypad and sends key clicks to Press, which appends the key to the
 * display and then emits keyPressed. Digits are clickable labels; "#", "*" and the close key are
 * push buttons. Nothing clears the display, so earlier keys are still there when the same keypad
 * is shown again.
 */
#include "keypad.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// Positions in twips, as the keypad is drawn; 15 twips a pixel.
constexpr int Px(int twips)
{
    // Integer division drops the remainder: 1315 twips become 87 pixels.
    return twips / 15;
}

// A bordered label that reports clicks.
class KeyLabel : public QLabel {
public:
    KeyLabel(const QString &text, QWidget *parent, std::function<void()> clicked)
        : QLabel(text, parent), clicked(std::move(clicked))
    {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Reacts to the press, not the release, and only to the left button.
        if (event->button() == Qt::LeftButton)
            clicked();
    }

private:
    std::function<void()> clicked;
};

void SetPointSize(QWidget *widget, int size)
{
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
}

} // namespace

FNumber::FNumber(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), display(new QLineEdit(this))
{
    setFixedSize(Px(1890), Px(2130));
    display->setGeometry(Px(60), Px(60), Px(1620), Px(360));
    display->setReadOnly(true);
    display->setStyleSheet("background: black; color: #00ff00;");
    SetPointSize(display, 16);
    for (int i = 0; i <= 9; ++i) {
        const QChar key = QChar('0' + i);
        auto *label = new KeyLabel(QString(key), this, [this, key] { Press(key); });
        // Four keys a row, 420 twips apart. Key 5 is in column 1, row 1: 480 and 900 twips, so
        // pixel 32, 60.
        label->setGeometry(Px((i % 4) * 420 + 60), Px((i / 4) * 420 + 480), Px(360), Px(360));
        SetPointSize(label, 14);
    }
    struct Wide {
        const char *text;
        int x, y;
        const char *background;
    };
    const Wide wide[] = {{"#", 900, 1315, "yellow"}, {"*", 60, 1720, "red"}, {"关闭", 900, 1720, "green"}};
    for (const Wide &w : wide) {
        const QString text = QString::fromUtf8(w.text);
        auto *button = new QPushButton(text, this);
        button->setGeometry(Px(w.x), Px(w.y), Px(780), Px(360));
        button->setStyleSheet(QString("background: %1;").arg(w.background));
        SetPointSize(button, 12);
        // The length tells keys from the close button: "#" has one character, "关闭" two. This
        // relies on fromUtf8, since size() then counts characters, not bytes.
        if (text.size() == 1)
            connect(button, &QPushButton::clicked, this, [this, text] { Press(text[0]); });
        else
            connect(button, &QPushButton::clicked, this, &QWidget::close);
    }
}

void FNumber::ShowOver(const QWidget &owner)
{
    // Both sides must be screen coordinates, so the owner has to be a top-level window.
    move(owner.geometry().center() - rect().center());
    show();
    raise();
}

void FNumber::Press(QChar key)
{
    display->setText(display->text() + key);
    emit keyPressed(key);
}

QString FNumber::Display() const
{
    return display->text();
}
