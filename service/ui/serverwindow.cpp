#include "serverwindow.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

ServerWindow::ServerWindow() : txtOutput(new QPlainTextEdit(this))
{
    txtOutput->setReadOnly(true);
    txtOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtOutput->setFont(QFont("宋体", 9));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(txtOutput);
    resize(640, 480);
}

void ServerWindow::AppendOutput(const QString &text)
{
    txtOutput->moveCursor(QTextCursor::End);
    txtOutput->insertPlainText(text);
    txtOutput->moveCursor(QTextCursor::End);
    txtOutput->verticalScrollBar()->setValue(txtOutput->verticalScrollBar()->maximum());
}

QString ServerWindow::OutputText() const
{
    return txtOutput->toPlainText();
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
