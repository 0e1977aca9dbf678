/*
 * Prints each message behind its display time, such as "[10s] text".
 */
#include "countdownbox.h"

#include "log.h"

void LoggedCountdownBox::ShowMessage(const QString &text, int seconds)
{
    PrintInForm("[" + QString::number(seconds) + "s] " + text);
}
