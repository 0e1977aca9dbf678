#include "recordnames.h"

QString SafeNumberPart(const QString &number)
{
    QString safe;
    for (const QChar c : number.left(kMaxNumberPart)) {
        const char16_t u = c.unicode();
        const bool kept = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '+' ||
                          u == '*' || u == '#' || u == '-' || u == '_';
        // Replacement works per UTF-16 unit, so a character outside the basic plane becomes "__".
        safe += kept ? c : QChar('_');
    }
    return safe;
}

QString RecordStem(const QDateTime &moment, int instanceIndex, const QString &outgoingNumber,
                   const QString &incomingNumber)
{
    QString stem = moment.toString("yyyy-MM-dd-hh-mm-ss");
    // Instance 2 calling 123 gives the time followed by "_2_-1-123"; instance 0 gives "-1-123"
    // directly.
    if (instanceIndex > 0)
        stem += "_" + QString::number(instanceIndex) + "_";
    if (!outgoingNumber.isEmpty())
        stem += "-1-" + SafeNumberPart(outgoingNumber);
    else
        stem += "-0-" + SafeNumberPart(incomingNumber);
    return stem;
}

QString RecordFilePath(const QString &recordsFolder, const QString &stem)
{
    return recordsFolder + stem + ".wav";
}

QString ConversationFolderPath(const QString &recordsFolder, const QString &stem)
{
    return recordsFolder + "conversatons/" + stem + "/";
}

QString QueryFilePath(const QString &conversationFolder, quint32 msClock)
{
    return conversationFolder + QString::number(msClock) + "-query.wav";
}

QString NumberedRecordPath(const QString &path, int n)
{
    if (n <= 1)
        return path;
    const QString suffix = "-" + QString::number(n);
    if (path.endsWith(".wav", Qt::CaseInsensitive))
        return path.left(path.size() - 4) + suffix + path.right(4);
    return path + suffix;
}
