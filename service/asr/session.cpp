/*
 * Reads a recording block by block for the engines and keeps a log and optional diagnostic audio
 * beside it. Opening creates a folder for the run; each read then strips the header if needed,
 * applies the noise gate, oversamples and marks silence. consumedBytes is the shared read
 * position: reading moves it only past the header, and the engine feed adds each block. The feed
 * also keeps asring, which decides here when a new speech segment file begins.
 */
#include "session.h"

#include "codepage.h"
#include "log.h"
#include "msclock.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {

// Replaces an existing file. A failure gives null, which Append accepts, so diagnostics that
// cannot be written do not stop recognition.
std::unique_ptr<QFile> CreateFile(const QString &path)
{
    QFile::remove(path);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        return nullptr;
    return file;
}

void Append(const std::unique_ptr<QFile> &file, const QByteArray &bytes)
{
    if (file)
        file->write(bytes);
}

} // namespace

// Counts from the first call in the process; the added 1 keeps the result above 0.
qint64 AsrClockMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed() + 1;
}

// Rounds to hundredths and drops trailing zeros: 1234 gives "1.23", 1500 gives "1.5" and 2000
// gives "2". The two fixed decimals guarantee a point, which stops the loop before it reaches the
// zeros of a number such as 10.
QString AsrLogSeconds(qint64 ms)
{
    QString text = QString::number(std::round(ms / 10.0) / 100.0, 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

AsrSession::AsrSession() = default;
AsrSession::~AsrSession() { CloseRecordHandle(); }

// The size depends on the engine type, so that type must be settled before the first block is
// read.
int AsrSession::HeaderSize() const
{
    if (softphoneLine)
        return 46;
    return engineType == kAsrLocalSystem ? kWavHeaderSize : 80;
}

bool AsrSession::IsOpen() const { return source_.isOpen(); }

// base_ is set by OpenRecordHandle, so both paths have meaning only after a successful open.
QString AsrSession::FinePath() const { return base_ + "-fine.pcm"; }
QString AsrSession::SpeechOnlyPath() const { return base_ + "-fine-ss.pcm"; }

bool AsrSession::OpenRecordHandle()
{
    CloseRecordHandle();
    source_.setFileName(asrSourceFile);
    if (!source_.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo info(asrSourceFile);
    // The clock value gives repeated runs over one recording separate folders: "call.pcm" leads to
    // "call-<clock>/call-fine.pcm".
    folder_ = info.dir().filePath(info.completeBaseName() + "-" + QString::number(MsClock()));
    if (!QDir().mkpath(folder_)) {
        source_.close();
        return false;
    }
    base_ = folder_ + "/" + info.completeBaseName();
    QFile::remove(base_ + "-asr.log");
    log_.setFileName(base_ + "-asr.log");
    log_.open(QIODevice::WriteOnly | QIODevice::Append);
    logClock_.start();
    if (switches.saveFineRecord) {
        fine_ = CreateFile(FinePath());
        if (switches.asrSilenceSkip)
            speechOnly_ = CreateFile(SpeechOnlyPath());
    }
    // Position 0 is also what tells ReadAsrBlock that the next block is the first.
    consumedBytes = 0;
    readErrors = 0;
    lastTracedPair_ = -1;
    return true;
}

// Can be called repeatedly; opening and destruction both go through it. Resetting the pointers
// closes the diagnostic files.
void AsrSession::CloseRecordHandle()
{
    source_.close();
    log_.close();
    fine_.reset();
    speechOnly_.reset();
    segment_.reset();
}

// A start line restarts the clock before the time is taken, so it is stamped at about 0. Info and
// error texts are shown even when no log is open.
void AsrSession::WriteAsrLog(const QString &text, int code)
{
    if (code == kLogStart)
        logClock_.restart();
    if (code == kLogInfo || code == kLogError)
        showMsg(text, true);
    if (!log_.isOpen())
        return;
    log_.write(ToAnsi(AsrLogSeconds(logClock_.elapsed()) + "秒;" + QString::number(code) + ";" + text + "\r\n"));
    log_.flush();
}

// Until the caller adds block.bytes to consumedBytes, another call reads the same audio again.
// Without allowPartial, a source too short for a full block returns End with an empty block.
AsrRead AsrSession::ReadAsrBlock(bool allowPartial, AsrBlock &block)
{
    // Set on each read, because grammarReady can change between runs.
    gate_.SetThresholds(GateThresholdsFor(grammarReady || sipEnabled));
    const bool first = consumedBytes == 0;
    const int header = HeaderSize();
    qint64 want = kAsrBlockBytes;
    if (first) {
        WriteAsrLog("START", kLogStart);
        // The header is read on top of a full block, so the first block carries as much audio as
        // the others.
        want += header;
    }
    block = AsrBlock{};
    const qint64 length = source_.isOpen() ? source_.size() : -1;
    bool end = false;
    const auto fail = [&](int error) {
        ++readErrors;
        // The flag goes up at the fourth error since opening, as 3 is not above 3.
        readErrorFlag = readErrors > 3;
        TraceLine("录音文件流读取出错:" + QString::number(error) + ", total_buf_len:" + QString::number(consumedBytes));
        return AsrRead::Error;
    };
    if (length < 0)
        return fail(EBADF);
    if (length < consumedBytes + want) {
        if (!allowPartial)
            return AsrRead::End;
        want = length - consumedBytes;
        end = true;
    }
    if (first && want < header)
        return fail(EIO); // shorter than its header
    QByteArray bytes;
    if (want > 0) {
        if (!source_.seek(consumedBytes))
            return fail(EIO);
        bytes = source_.read(want);
        if (bytes.size() != want)
            return fail(EIO);
    }
    if (first) {
        bytes.remove(0, header);
        consumedBytes = header;
    }

    // Counted before oversampling, because consumedBytes is a position in the source file;
    // block.data can be longer.
    block.bytes = int(bytes.size());
    std::vector<int16_t> samples = SamplesOf(bytes);
    bool gateSilent = false;
    if (switches.removeNoise && !samples.empty()) {
        gateSilent = gate_.Apply(samples, first);
        // Until the gate has four blocks to judge by, a quiet block at the start of
        // the source counts as silence too (its audio still passes), so a recording
        // that is quiet throughout never opens an engine session.
        gateSilent = gateSilent || (gate_.History().size() < 4 && gate_.LastQuietDominated());
    }
    if (switches.overSample)
        samples = OverSample16k(samples);
    block.data = BytesOf(samples);
    // The first block always counts as silent, so with silence skipping on it never opens an Ali
    // session.
    block.silent = first || gateSilent;
    if (switches.saveFineRecord)
        WriteDiagnostics(block, first, length);
    return end ? AsrRead::End : AsrRead::More;
}

void AsrSession::WriteDiagnostics(const AsrBlock &block, bool first, qint64 sourceLength)
{
    if (first) {
        // The header declares the whole source in advance. A source of 16080 bytes with an 80-byte
        // header gives 16000 bytes at 8000 Hz, or 32000 at 16000 Hz when oversampled.
        const auto audio = uint32_t(std::max<qint64>(0, sourceLength - HeaderSize()));
        diagnosticHeader_ = switches.overSample ? MakeWavHeader(16000, 2 * audio) : MakeWavHeader(8000, audio);
        Append(fine_, diagnosticHeader_ + block.data);
        if (switches.asrSilenceSkip)
            Append(speechOnly_, diagnosticHeader_ + block.data);
        return;
    }
    Append(fine_, block.data);
    if (!switches.asrSilenceSkip)
        return;
    // Encodes the two states as 0 to 3 so that only changes are traced; the starting value -1
    // matches none of them.
    const int pair = int(block.silent) * 2 + int(asring);
    if (pair != lastTracedPair_) {
        TraceLine("silence", block.silent ? "True" : "False", "asring", asring ? "True" : "False");
        lastTracedPair_ = pair;
    }
    // asring still shows the state before this block, as the feed updates it after the read. An
    // audible block outside an utterance therefore starts a new segment file.
    if (!asring && !block.silent && fine_) {
        const QString path = QFileInfo(fine_->fileName()).dir().filePath(QString::number(MsClock()) + "-ss.pcm");
        segment_ = CreateFile(path);
        Append(segment_, diagnosticHeader_);
    }
    if (!block.silent && switches.saveSplitFineRecord) {
        Append(speechOnly_, block.data);
        Append(segment_, block.data);
    }
}

// Closes the current segment and writes the text beside it: "123-ss.pcm" with suffix "-a" gives
// "123-ss-a.txt". Returns the segment's path, or an empty string when none is open.
QString AsrSession::CloseSegment(const QString &text, const QString &suffix)
{
    if (!segment_)
        return {};
    const QFileInfo info(segment_->fileName());
    segment_.reset();
    QFile notes(info.dir().filePath(info.completeBaseName() + suffix + ".txt"));
    if (notes.open(QIODevice::WriteOnly))
        notes.write(ToAnsi(text));
    return info.filePath();
}
