// recordnames.h - the names of a call's recordings, conversation folder and
// query recordings. Pure: the moment and the numbers come in, paths go out.
//
// A call number comes from outside (the client, the line): it goes into a file
// name only through SafeNumberPart, which keeps it from naming another folder.
#pragma once
#include <QDateTime>
#include <QString>

// The number as it may stand in a file name: ASCII letters, digits and "+*#-_"
// stay, every other character (separators, ".", NUL, controls, anything else)
// becomes "_"; at most kMaxNumberPart characters are kept.
inline constexpr int kMaxNumberPart = 64;
QString SafeNumberPart(const QString &number);

// yyyy-mm-dd-hh-nn-ss, "_N_" for an instance above 0, then "-1-" and the
// outgoing number, or "-0-" and the incoming one when there is no outgoing number.
QString RecordStem(const QDateTime &moment, int instanceIndex, const QString &outgoingNumber,
                   const QString &incomingNumber);

// folder ends with "/".
QString RecordFilePath(const QString &recordsFolder, const QString &stem);      // folder + stem + ".wav"
QString ConversationFolderPath(const QString &recordsFolder, const QString &stem); // folder + "conversatons/" + stem + "/"
QString QueryFilePath(const QString &conversationFolder, quint32 msClock);      // folder + ms + "-query.wav"

// The name a recording takes when the one it was given is taken: n above 1
// goes before ".wav" as "-n" (a.wav, a-2.wav, a-3.wav); n of 1 is the name itself.
QString NumberedRecordPath(const QString &path, int n);
