/*
 * Occupies file names a recording would want and later confirms that their content was left alone.
 * A separate check holds a finished recording's header, size, permissions, report and log against
 * one another. The names must be taken shortly before the recording starts, because they cover
 * only the seconds that follow.
 */
#include "recordcheck.h"

#include "audiocheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr double kBytesPerSecond = 16000; // 8 kHz 16-bit mono
constexpr int kHeaderBytes = 44;

} // namespace

QStringList TakeRecordNames(const QString &folder, const QString &number, int seconds)
{
    QDir().mkpath(folder);
    QStringList taken;
    // Read once, so the names cover consecutive seconds with no gap.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < seconds; ++s) {
        QFile file(folder + now.addSecs(s).toString("yyyy-MM-dd-hh-mm-ss") + "-1-" + number + ".wav");
        if (file.open(QIODevice::WriteOnly) && file.write("taken") == 5)
            taken << file.fileName();
    }
    return taken;
}

void ExpectTakenNamesKept(const QStringList &taken)
{
    for (const QString &name : taken) {
        QFile other(name);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), "taken") << name.toStdString();
    }
}

void ExpectRecordingReported(const QString &file, const QJsonObject &report, double seconds, bool fullDisk,
                             const QString &log)
{
    const double duration = report.value("duration").toDouble();
    const WavFormat format = ReadWavFormat(file);
    ASSERT_GT(format.seconds, 0) << file.toStdString();
    // A file of 164044 bytes must claim (164044 - 44) / 16000 = 10.25 seconds.
    EXPECT_NEAR(format.seconds, (QFileInfo(file).size() - kHeaderBytes) / kBytesPerSecond, 0.001);
    EXPECT_NEAR(duration, format.seconds, 1.0);
    EXPECT_DOUBLE_EQ(report.value("endTime").toDouble() - report.value("startTime").toDouble(), duration * 1000);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    if (fullDisk) {
        EXPECT_LT(format.seconds, seconds - 2);
        // The message gives whole seconds, cut off: 7.9 is expected as 7.
        EXPECT_EQ(log.count("录音已中断，磁盘空间不足，只录下" + QString::number(qint64(duration)) + "秒: " + file), 1)
            << log.toStdString();
    } else {
        // One percent, but at least 0.3 s: a 10 s call may differ by 0.3, a 60 s call by 0.6.
        EXPECT_NEAR(format.seconds, seconds, std::max(0.01 * seconds, 0.3));
        EXPECT_FALSE(log.contains("录音已中断")) << log.toStdString();
    }
}
