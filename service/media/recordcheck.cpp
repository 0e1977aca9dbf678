#include "recordcheck.h"

#include <wavfile.h>

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

constexpr qint64 kShortByMs = 2000;
// A file system with less room than a second of 16 kHz audio is full.
constexpr qint64 kFullBelowBytes = 32 * 1024;

} // namespace

RecordedFile InspectRecording(const QString &path)
{
    RecordedFile file;
    file.exists = QFileInfo::exists(path);
    wavfile::Extent extent;
    if (file.exists && wavfile::extent(QFile::encodeName(path).toStdString(), extent) == wavfile::Error::None)
        file.heldMs = qint64(extent.presentMs());
    return file;
}

bool BrokeOff(qint64 elapsedSeconds, const RecordedFile &file)
{
    return !file.exists || file.heldMs + kShortByMs < elapsedSeconds * 1000;
}

RecordFault FaultOfBrokenRecording(const QString &path, const RecordedFile &file)
{
    if (!file.exists)
        return RecordFault::FileGone;
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < kFullBelowBytes)
        return RecordFault::DiskFull;
    return RecordFault::WriteFailed;
}

QString RecordFaultText(RecordFault fault, const QString &path, qint64 heldSeconds)
{
    const QString held = QString::number(heldSeconds);
    switch (fault) {
    case RecordFault::NotStarted: return "本次通话未录音，录音启动失败: " + path;
    case RecordFault::PathTooLong: return "本次通话未录音，录音文件路径过长: " + path;
    case RecordFault::DiskFull: return "录音已中断，磁盘空间不足，只录下" + held + "秒: " + path;
    case RecordFault::FileGone: return "录音已中断，录音文件已不存在: " + path;
    case RecordFault::WriteFailed: return "录音已中断，写入录音文件失败，只录下" + held + "秒: " + path;
    }
    return path;
}
