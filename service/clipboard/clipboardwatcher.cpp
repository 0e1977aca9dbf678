/*
 * Turns clipboard changes into menu requests: Init records the present text and connects, each
 * change is then filtered and put to the rule, and ShutDown disconnects.
 */
#include "clipboardwatcher.h"

#include <QClipboard>
#include <QGuiApplication>

void cClipBoard::Init()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    enabled = true;
    rule.Start(clipboard->text());
    // A repeated Init sets a new start text but must not connect again, or one copy would raise
    // OnShowMenu twice.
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
