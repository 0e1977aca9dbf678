// feedloop.h - the test window's loop over an opened session: blocks fed to the
// engine until the end of the source, the finished utterances' texts collected
// ("<error>" ends them when the adapter fails), waitMs between blocks.
#pragma once
#include "pumpwait.h"
#include "recognizer.h"

#include <QStringList>

inline QStringList FeedUntilEnd(Recognizer &r, int waitMs)
{
    QStringList results;
    AsrBlock block;
    while (r.session.ReadAsrBlock(true, block) == AsrRead::More) {
        QString text;
        const int fed = r.FeedAsrEngine(block, text);
        if (fed == 1)
            results << text;
        if (fed < 0)
            return results << "<error>";
        if (waitMs > 0)
            PumpWait(waitMs);
    }
    return results;
}
