#include "recordingcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr qint64 kHeadBytes = 4096; // where a WAV file's format and data chunks are looked for
constexpr quint32 kOpenLength = 0xFFFFFFFF; // a data length a writer leaves while recording

quint32 Le32(const QByteArray &bytes, qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
quint16 Le16(const QByteArray &bytes, qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }

RecordingCheck CheckWav(const QByteArray &head, qint64 fileSize)
{
    bool haveFormat = false;
    for (qint64 at = 12; at + 8 <= head.size();) {
        const quint32 length = Le32(head, at + 4);
        const qint64 body = at + 8;
        if (head.mid(at, 4) == "fmt ") {
            if (length < 16 || body + 16 > head.size())
                return {RecordingFault::Truncated, {}};
            const quint16 kind = Le16(head, body), channels = Le16(head, body + 2), bits = Le16(head, body + 14);
            const quint32 rate = Le32(head, body + 4);
            if (kind != 1 || channels != 1 || bits != 16 || rate != 8000) {
                const QString form = QString("%1 Hz, %2 声道, %3 位%4").arg(rate).arg(channels).arg(bits).arg(kind == 1 ? "" : ", 非PCM");
                return {RecordingFault::WrongFormat, form};
            }
            haveFormat = true;
        } else if (head.mid(at, 4) == "data") {
            if (!haveFormat)
                return {RecordingFault::Truncated, {}};
            const qint64 present = fileSize - body;
            if (present < 2)
                return {RecordingFault::Empty, {}};
            const bool open = length == 0 || length == kOpenLength;
            return {!open && present < qint64(length) ? RecordingFault::CutShort : RecordingFault::None, {}};
        }
        at = body + qint64(length) + (length & 1);
    }
    return {RecordingFault::Truncated, {}}; // the header ends before the audio begins
}

} // namespace

RecordingCheck CheckRecordingBytes(const QByteArray &head, qint64 fileSize, int headerSize)
{
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return CheckWav(head, fileSize);
    if (fileSize - headerSize < 2)
        return {RecordingFault::Empty, {}};
    return {};
}

RecordingCheck CheckRecording(const QString &path, int headerSize)
{
    if (!QFileInfo(path).isFile())
        return {RecordingFault::Missing, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {RecordingFault::Unreadable, {}};
    return CheckRecordingBytes(file.read(kHeadBytes), file.size(), headerSize);
}

QString RecordingFaultLine(const RecordingCheck &check, const QString &path)
{
    switch (check.fault) {
    case RecordingFault::None:
        return {};
    case RecordingFault::Missing:
        return "录音文件不存在:" + path;
    case RecordingFault::Unreadable:
        return "录音文件无法读取:" + path;
    case RecordingFault::Empty:
        return "录音文件没有音频，未识别:" + path;
    case RecordingFault::Truncated:
        return "录音文件头不完整，未识别:" + path;
    case RecordingFault::CutShort:
        return "录音文件不完整，只识别已有的部分:" + path;
    case RecordingFault::WrongFormat:
        return "录音格式不是8000 Hz 16位单声道(" + check.detail + ")，未识别:" + path;
    }
    return {};
}
