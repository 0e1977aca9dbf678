// Frames: length words, partial frames, unframed text, message splitting.
#include "framing.h"

#include <QtEndian>
#include "qtprint.h"

#include <gtest/gtest.h>

namespace {

// Checks the length-word format, the splitter's waiting and fallback rules, and the CRLF split on
// small inputs with known results. Length words are built by hand for comparison with the encoder
// and to forge words that belong to no valid frame. Appended bytes stay in the splitter until they
// are drained, so each case feeds a splitter of its own.
QByteArray Word(qint32 w)
{
    QByteArray b(4, '\0');
    qToLittleEndian(w, b.data());
    return b;
}

// Stops at an empty result or an incomplete step; no bytes arrive inside the loop, so waiting for
// completion here could spin forever.
std::vector<QByteArray> Drain(FrameSplitter &s)
{
    std::vector<QByteArray> payloads;
    while (auto step = s.Next()) {
        if (!step->complete)
            break;
        payloads.push_back(step->payload);
    }
    return payloads;
}

TEST(Framing, LengthWordIsPayloadMinusOneLittleEndian)
{
    EXPECT_EQ(EncodeFrame("abc"), Word(2) + "abc");
    // 300 bytes give the word 299, or 0x12b, low byte first. The explicit length 4 keeps the zero
    // bytes of the literal.
    EXPECT_EQ(EncodeFrame(QByteArray(300, 'x')).left(4), QByteArray("\x2b\x01\x00\x00", 4));
}

TEST(Framing, BackToBackFramesComeOutInOrder)
{
    FrameSplitter s;
    s.Append(EncodeFrame("one") + EncodeFrame("two\r\nthree"));
    EXPECT_EQ(Drain(s), (std::vector<QByteArray>{"one", "two\r\nthree"}));
    EXPECT_EQ(s.Buffered(), 0);
}

TEST(Framing, FrameSplitOverTwoWritesIsDeliveredOnceWhenComplete)
{
    const QByteArray frame = EncodeFrame("{\"t\":3}");
    FrameSplitter s;
    s.Append(frame.left(6));
    auto step = s.Next();
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->complete);
    // Six bytes are the length word plus two of the seven payload bytes, which leaves five.
    EXPECT_EQ(step->received, 2);
    EXPECT_EQ(step->remaining, 5);
    s.Append(frame.mid(6));
    EXPECT_EQ(Drain(s), std::vector<QByteArray>{"{\"t\":3}"});
}

TEST(Framing, FewerThanFourBytesWait)
{
    FrameSplitter s;
    s.Append(Word(0).left(3));
    EXPECT_FALSE(s.Next());
    // The fourth zero byte completes the word 0, which announces a payload of one byte.
    s.Append(QByteArray(1, '\0') + "x");
    EXPECT_EQ(Drain(s), std::vector<QByteArray>{"x"});
}

TEST(Framing, UnframedDataIsDeliveredWhole)
{
    // Plain text: the first four bytes read as a huge number.
    FrameSplitter text;
    text.Append("{\"t\":3}\r\n{\"t\":3}\r\n");
    EXPECT_EQ(Drain(text), std::vector<QByteArray>{"{\"t\":3}\r\n{\"t\":3}\r\n"});

    // A word above 100000 is not a frame either: buffer and word go out together.
    FrameSplitter big;
    big.Append(Word(100000 + 1) + "xyz");
    EXPECT_EQ(Drain(big), std::vector<QByteArray>{Word(100001) + "xyz"});

    // Text starting with bytes above 0x7f reads as a negative word: no frame.
    FrameSplitter high;
    // Little-endian, these four bytes read as 0xc4ced0d6, whose top bit is set.
    high.Append("\xd6\xd0\xce\xc4\r\n");
    EXPECT_EQ(Drain(high), std::vector<QByteArray>{"\xd6\xd0\xce\xc4\r\n"});
}

TEST(Framing, LargestFramedPayload)
{
    FrameSplitter s;
    const QByteArray payload(100001, 'a'); // word 100000
    const QByteArray frame = EncodeFrame(payload);
    s.Append(frame.left(8192));
    EXPECT_FALSE(s.Next()->complete);
    s.Append(frame.mid(8192));
    EXPECT_EQ(Drain(s), std::vector<QByteArray>{payload});
}

TEST(Framing, MessagesSplitAtCrLfWithoutEmptyPieces)
{
    EXPECT_EQ(SplitMessages("a\r\n\r\nb\r\n"), (QStringList{"a", "b"}));
    // A lone line feed is no separator and stays inside the message.
    EXPECT_EQ(SplitMessages("a\nb"), QStringList{"a\nb"});
    EXPECT_TRUE(SplitMessages("\r\n").isEmpty());
}

} // namespace
