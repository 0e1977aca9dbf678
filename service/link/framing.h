// framing.h - the frames of the client link, without any I/O.
//
// A frame is a 4-byte little-endian signed length word holding the payload length
// minus one, then the payload. A receiver that reads a word above 100000 (or below
// -1, which no sender writes) takes everything it has buffered as one payload: that
// is how plain text lines without length words get through.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

inline constexpr int kChunkSize = 8192;          // bytes read or written per socket event
inline constexpr qint32 kMaxFramedWord = 100000; // largest length word taken as a frame

QByteArray EncodeFrame(const QByteArray &payload);

// Collects received bytes and hands out the frames in them.
class FrameSplitter {
public:
    struct Step {
        bool complete = false; // a payload is taken out; else the first frame is still short
        QByteArray payload;
        qint64 received = 0;   // payload bytes buffered (for a complete step: before taking it out)
        qint64 remaining = 0;  // payload bytes still missing (0 when complete)
    };

    void Append(const QByteArray &bytes) { buffer_.append(bytes); }
    // nullopt while fewer than 4 bytes are buffered.
    std::optional<Step> Next();
    qint64 Buffered() const { return buffer_.size(); }
    void Clear() { buffer_.clear(); }

private:
    QByteArray buffer_;
};

// The messages in a received payload: split at every CR LF, empty pieces dropped.
QStringList SplitMessages(const QString &payload);
