// framing.cpp - length words, frame extraction and message splitting.
#include "framing.h"

#include <QtEndian>

// Builds frames for sending and cuts received bytes back into payloads, which SplitMessages
// divides into messages; Next consumes the buffer that Append fills, so it can be called again
// until it yields nullopt or an incomplete step.
QByteArray EncodeFrame(const QByteArray &payload)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<qint32>(qint32(payload.size() - 1), frame.data());
    return frame + payload;
}

std::optional<FrameSplitter::Step> FrameSplitter::Next()
{
    if (buffer_.size() < 4)
        return std::nullopt;
    const qint32 word = qFromLittleEndian<qint32>(buffer_.constData());
    const qint64 received = buffer_.size() - 4;
    Step step;
    step.received = received;
    // Text such as "GET " reads as a word far above the limit; those four bytes belong to the
    // payload and stay in it.
    if (word < -1 || word > kMaxFramedWord) { // not framed: everything buffered is the payload
        step.complete = true;
        step.payload = buffer_;
        buffer_.clear();
        return step;
    }
    // Word 4 means 5 payload bytes; word -1 means none, which completes at once with an empty
    // payload.
    const qint64 length = qint64(word) + 1;
    if (received < length) {
        step.remaining = length - received;
        return step;
    }
    step.complete = true;
    step.payload = buffer_.mid(4, length);
    buffer_.remove(0, 4 + length);
    return step;
}

QStringList SplitMessages(const QString &payload)
{
    return payload.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
