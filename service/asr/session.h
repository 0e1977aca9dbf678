// session.h - the recognition session: a recording read as a stream of 3,200-byte
// blocks (so a file that is still being written is followed), each block cleaned
// (noise gate, 8 to 16 kHz oversampling), copied into diagnostic files, and handed
// to an engine adapter by the caller. One session at a time.
#pragma once
#include "pcm.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <memory>

// Engine types: 0 online dictation, 1 the second cloud recogniser, -2 the offline
// announcement grammar, -1 system-local (no engine is called).
enum AsrEngine { kAsrOnline = 0, kAsrCloud2 = 1, kAsrLocalSystem = -1, kAsrGrammar = -2 };

constexpr int kAsrBlockBytes = 3200; // 200 ms of 8 kHz 16-bit mono

// Session log codes.
enum AsrLogCode {
    kLogStart = 0, kLogBegin = 1, kLogPartial = 2, kLogEnd = 3, kLogFinish = 4, kLogText = 5, kLogSegment = 6,
    kLogInfo = -1, kLogError = -9,
};

struct AsrSwitches {
    bool removeNoise = false;
    bool overSample = false;      // overSampleTo16k
    bool saveFineRecord = false;
    bool asrSilenceSkip = false;
    bool saveSplitFineRecord = false;
    bool record16k = false;
    int eosTimeoutMs = 0;         // xfyunEOSTimeoutMs
    int aliMinWaitMs = 800;
};

struct AsrBlock {
    bool silent = false;
    int bytes = 0;     // source bytes read (before oversampling)
    QByteArray data;   // the processed bytes
};

enum class AsrRead { More, End, Error };

class AsrSession {
public:
    // Where the session stands; the adapters read and write these.
    QString asrSourceFile;
    int engineType = kAsrOnline;
    bool softphoneLine = false; // LineBackend 4: recordings with the SIP component's 46-byte header
    bool sipEnabled = false;
    bool grammarReady = false;
    AsrSwitches switches;
    qint64 consumedBytes = 0;
    bool asring = false;
    // Where silence after speech began, on the audio clock (AudioMs); 0 while speech goes on.
    qint64 silenceSince = 0;
    QString asrSessionId;
    QString utteranceText;
    bool began = false;
    int readErrors = 0;
    bool readErrorFlag = false;

    AsrSession();
    ~AsrSession();

    // Bytes skipped before the first block.
    int HeaderSize() const;

    // The audio clock: milliseconds of source audio consumed, plus 1 (never 0). The
    // end-of-speech waits are measured on it, so a file read faster than real time
    // ends its utterances after the same stretch of silence as a live recording.
    qint64 AudioMs() const { return std::max<qint64>(0, consumedBytes - HeaderSize()) / 16 + 1; }

    // Opens asrSourceFile, the session folder (source folder / name-clock) with its
    // log and, when asked for, the fine and speech-only files. False when the source
    // or the folder cannot be opened.
    bool OpenRecordHandle();
    void CloseRecordHandle();
    bool IsOpen() const;

    // Reads and processes the next block at consumedBytes (the adapters advance it).
    AsrRead ReadAsrBlock(bool allowPartial, AsrBlock &block);

    // One session log line "seconds;code;text"; errors and information also go to
    // the service's message output.
    void WriteAsrLog(const QString &text, int code);

    // Closes the current speech segment and writes text beside it (name + suffix +
    // ".txt"); returns the segment's path, empty when none is open.
    QString CloseSegment(const QString &text, const QString &suffix);

    QString SessionFolder() const { return folder_; }
    QString FinePath() const;
    QString SpeechOnlyPath() const;

private:
    void WriteDiagnostics(const AsrBlock &block, bool first, qint64 sourceLength);
    QFile source_;
    QString folder_, base_;
    QFile log_;
    QElapsedTimer logClock_;
    std::unique_ptr<QFile> fine_, speechOnly_, segment_;
    QByteArray diagnosticHeader_;
    NoiseGate gate_;
    int lastTracedPair_ = -1;
};

// A monotonic clock in ms (the minimum interval between two session ends).
qint64 AsrClockMs();

// Seconds as the session log writes them: up to two decimals, no trailing zeros.
QString AsrLogSeconds(qint64 ms);
