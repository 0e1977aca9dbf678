#include "logformat.h"

#include "codepage.h"

#include <QStringList>

QString FormatLogLine(const QDateTime &when, int revision, const QString &text)
{
    return when.toString("yyyyMMdd hhmmss") + '\t' + QString::number(revision) + '\t' + text + "\r\n";
}

QString TimePrefix(const QTime &when, uint32_t msCounter)
{
    // right(3) keeps the end of the decimal text: a counter of 1234567 gives "567".
    return when.toString("hh:mm:ss") + ':' + QString::number(msCounter).right(3) + ' ';
}

QString LogFileNameFor(int instanceIndex, const QDate &day)
{
    return "log-" + QString::number(instanceIndex) + '_' + day.toString("yyyy-MM-dd") + ".log";
}

QByteArray TraceViewerRecord(const QString &program, qint64 instance, qint64 thread,
                             const QDateTime &when, const QStringList &texts)
{
    QString record = program + "|@@|" + QString::number(instance) + "|@@|" + QString::number(thread) +
                     "|@@|" + when.toString("yyyyMMdd hhmmss") + "|@@|";
    // The tab also follows the last text, and an empty list leaves the record ending in "|@@|".
    for (const QString &text : texts)
        record += text + '\t';
    return ToAnsi(record);
}

QString ShortenedForLog(const QString &text)
{
    if (text.size() <= kMaxLoggedChars)
        return text;
    QString cut = text.left(kMaxLoggedChars);
    if (cut.back().isHighSurrogate()) // never half a character
        cut.chop(1);
    return cut + "...(共" + QString::number(text.size()) + "字符)";
}
