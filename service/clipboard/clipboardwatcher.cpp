#include "clipboardwatcher.h"

#include <QClipboard>
#include <QGuiApplication>

void cClipBoard::Init()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    enabled = true;
    const QString current = clipboard->text();
    rule.Start(current);
    // Joining the watchers reports the current content once, as a copy: a number
    // that was already there clears the start text, so that copying it again
    // opens the menu.
    rule.Copied(current);
    if (!watching)
        watching = connect(clipboard, &QClipboard::dataChanged, this, &cClipBoard::ClipboardChanged);
}

void cClipBoard::ShutDown()
{
    enabled = false;
    disconnect(watching);
    watching = {};
}

void cClipBoard::ClipboardChanged()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!enabled || clipboard->ownsClipboard())
        return;
    const QString text = clipboard->text();
    if (text.isEmpty())
        return;
    if (const auto number = rule.Copied(text))
        emit OnShowMenu(*number);
}
