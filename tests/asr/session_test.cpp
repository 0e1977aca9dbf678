// The recognition session over recordings the tests write: header sizes, blocks,
// partial reads of a growing file, the diagnostic files and the session log.
#include "codepage.h"
#include "session.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A tone of amplitude amp, n samples, as bytes.
QByteArray Tone(int n, int amp)
{
    // Sample i is amp * sin(0.3 * i) cut to an integer, so one wave takes about 21 samples. The
    // same arguments give the same bytes, which lets a test compare a block with a second Tone
    // call. Keep amp within 32767, the range of int16_t.
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = int16_t(amp * std::sin(i * 0.3));
    return BytesOf(s);
}

// Each test gets its own folder, session and block. A test writes the recording, sets any
// switches, calls Open and then reads with Next.
class Session : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Without append the file is truncated first. The local QFile closes on return, which flushes
    // the bytes, so a session already reading the file can see them.
    void Write(const QByteArray &bytes, bool append = false)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString path() const { return dir.filePath("call.pcm"); }

    // A failed ASSERT here leaves only this helper, not the test that called it.
    void Open()
    {
        session.asrSourceFile = path();
        ASSERT_TRUE(session.OpenRecordHandle());
    }
    // Reads one block and consumes it as an adapter would.
    AsrRead Next(bool partial = true)
    {
        // consumedBytes also grows on End, because a last short block arrives together with End.
        // When the block is empty the addition changes nothing.
        const AsrRead r = session.ReadAsrBlock(partial, block);
        if (r != AsrRead::Error)
            session.consumedBytes += block.bytes;
        return r;
    }
    QStringList SessionFiles() const { return QDir(session.SessionFolder()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    AsrSession session;
    AsrBlock block;
};

struct HeaderCase {
    bool softphone;
    int engine;
    int size;
};

void PrintTo(const HeaderCase &c, std::ostream *os) { *os << (c.softphone ? "softphone" : "voicebox") << " engine " << c.engine; }

// These cases need no recording: HeaderSize is asked of a bare session with two fields set.
class HeaderSizes : public testing::TestWithParam<HeaderCase> {};

} // namespace

TEST_P(HeaderSizes, ByLineAndEngine)
{
    AsrSession s;
    s.softphoneLine = GetParam().softphone;
    s.engineType = GetParam().engine;
    EXPECT_EQ(s.HeaderSize(), GetParam().size);
}

// Both softphone cases give 46 whatever the engine. On the voice box line kAsrLocalSystem gives 58
// and the other three engines 80.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderSizes,
                         testing::Values(HeaderCase{true, kAsrOnline, 46}, HeaderCase{true, kAsrLocalSystem, 46},
                                         HeaderCase{false, kAsrLocalSystem, 58}, HeaderCase{false, kAsrOnline, 80},
                                         HeaderCase{false, kAsrCloud2, 80}, HeaderCase{false, kAsrGrammar, 80}));

TEST_F(Session, ASourceShorterThanItsHeaderIsAReadError)
{
    // One byte short of the 80-byte header that a default session expects.
    Write(QByteArray(79, 'h'));
    Open();
    EXPECT_EQ(session.ReadAsrBlock(true, block), AsrRead::Error);
    EXPECT_EQ(session.readErrors, 1);
    EXPECT_FALSE(session.readErrorFlag);
    // Three more failures bring the count to four, the first value that raises the flag.
    for (int i = 0; i < 3; ++i)
        session.ReadAsrBlock(true, block);
    EXPECT_TRUE(session.readErrorFlag); // more than three
}

TEST_F(Session, HeaderAndOneBlockGiveOneSilentBlockThenTheEnd)
{
    Write(QByteArray(80, 'h') + Tone(1600, 8000));
    Open();
    EXPECT_EQ(Next(), AsrRead::More);
    // A tone of amplitude 8000 is far from quiet, so this flag comes from the block's position and
    // not from its sound.
    EXPECT_TRUE(block.silent); // the first block always is
    EXPECT_EQ(block.bytes, 3200);
    EXPECT_EQ(block.data, Tone(1600, 8000));
    // 1600 samples of 2 bytes are 3200. Next adds only those; the 80 for the header come from the
    // session itself.
    EXPECT_EQ(session.consumedBytes, 80 + 3200);
    EXPECT_EQ(Next(false), AsrRead::End);
    EXPECT_EQ(Next(true), AsrRead::End);
    EXPECT_EQ(block.bytes, 0);
}

TEST_F(Session, AGrowingFileIsFollowed)
{
    // 2100 samples are 4200 bytes: one block of 3200 and 1000 left over.
    Write(QByteArray(80, 'h') + Tone(1600 + 500, 8000));
    Open();
    EXPECT_EQ(Next(false), AsrRead::More);
    EXPECT_EQ(Next(false), AsrRead::End); // a block is not complete yet: nothing consumed
    EXPECT_EQ(block.bytes, 0);
    EXPECT_EQ(session.consumedBytes, 80 + 3200);
    // 1100 samples add 2200 bytes to the waiting 1000, which makes exactly one block.
    Write(Tone(1100, 8000), true); // the writer goes on
    EXPECT_EQ(Next(false), AsrRead::More);
    EXPECT_EQ(block.bytes, 3200);
    Write(Tone(300, 8000), true);
    EXPECT_EQ(Next(true), AsrRead::End); // the rest, marked as the end
    EXPECT_EQ(block.bytes, 600);
}

TEST_F(Session, WithoutFineRecordOnlyTheLogIsWritten)
{
    Write(QByteArray(80, 'h') + Tone(3200, 8000));
    Open();
    // Next reads with partial set, so the loop stops at End, and an Error stops it too.
    while (Next() == AsrRead::More) {
    }
    EXPECT_EQ(SessionFiles(), QStringList{"call-asr.log"});
    EXPECT_TRUE(session.SessionFolder().startsWith(dir.filePath("call-")));
}

TEST_F(Session, OversampledFineFileHasA16kHeaderAndTwiceTheData)
{
    Write(QByteArray(80, 'h') + Tone(3200, 8000));
    session.switches.saveFineRecord = true;
    session.switches.overSample = true;
    Open();
    while (Next() == AsrRead::More) {
    }
    // The file is read only after the close, when its header must state the final data size of
    // 12800 bytes.
    session.CloseRecordHandle();
    QFile fine(session.FinePath());
    ASSERT_TRUE(fine.open(QIODevice::ReadOnly));
    const QByteArray bytes = fine.readAll();
    EXPECT_EQ(bytes.size(), 58 + 2 * 6400);
    EXPECT_EQ(bytes.left(58), MakeWavHeader(16000, 12800));
    // Two source samples become four, or 8 bytes; only the first 4 bytes are compared.
    EXPECT_EQ(bytes.mid(58, 4), BytesOf(OverSample16k(SamplesOf(Tone(2, 8000)))).left(4));
}

TEST_F(Session, SpeechSegmentsAndTheSpeechOnlyFile)
{
    // silence, two blocks of speech, silence; the gate would keep quiet blocks.
    Write(QByteArray(80, 'h') + QByteArray(3200, 0) + Tone(3200, 8000) + QByteArray(3200, 0));
    // Designated initialisers must follow the order in which the fields are declared. Switches not
    // named here take their defaults.
    session.switches = {.removeNoise = false, .saveFineRecord = true, .asrSilenceSkip = true, .saveSplitFineRecord = true};
    Open();
    EXPECT_EQ(Next(), AsrRead::More); // first block: silent
    EXPECT_EQ(Next(), AsrRead::More); // speech starts: a segment opens
    session.asring = true;            // as an adapter does on its first write
    EXPECT_EQ(Next(), AsrRead::More);
    EXPECT_EQ(session.CloseSegment("您好", "-1").isEmpty(), false);
    session.CloseRecordHandle();
    const QStringList files = SessionFiles();
    // The five are the log, the fine file, the speech-only file, the segment and the segment's
    // text.
    ASSERT_EQ(files.size(), 5) << files.join(' ').toStdString();
    const QString segment = files.filter(QRegularExpression("^[0-9]+-ss\\.pcm$")).value(0);
    ASSERT_FALSE(segment.isEmpty());
    QFile seg(QDir(session.SessionFolder()).filePath(segment));
    ASSERT_TRUE(seg.open(QIODevice::ReadOnly));
    // The two speech blocks only: the silent first block is not part of the segment.
    EXPECT_EQ(seg.size(), 58 + 6400);
    // chopped(4) drops ".pcm" and the suffix given to CloseSegment follows, so 12-ss.pcm pairs
    // with 12-ss-1.txt.
    QFile text(seg.fileName().chopped(4) + "-1.txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(FromAnsi(text.readAll()), "您好");
    EXPECT_EQ(QFileInfo(session.SpeechOnlyPath()).size(), 58 + 3200 + 6400); // first block + speech
    // Three of the four blocks were read; the closing silence never reached the session.
    EXPECT_EQ(QFileInfo(session.FinePath()).size(), 58 + 3 * 3200); // every block read
}

TEST_F(Session, LogLinesCarrySecondsCodeAndText)
{
    Write(QByteArray(80, 'h') + Tone(1600, 8000));
    Open();
    Next();
    session.WriteAsrLog("您拨打的电话已关机", kLogText);
    session.CloseRecordHandle();
    QFile log(QDir(session.SessionFolder()).filePath("call-asr.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = FromAnsi(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // START and the text written above: neither the read nor the close adds a line. The empty part
    // after the last line break is skipped by the split.
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression form("^[0-9]+(\\.[0-9]{1,2})?秒;(-?[0-9]+);(.*)$");
    EXPECT_TRUE(form.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(";0;START"));
    EXPECT_TRUE(lines[1].endsWith("秒;5;您拨打的电话已关机"));
}

TEST(AsrLogSeconds, UpToTwoDecimals)
{
    // Values are rounded, not cut: 996 ms is 0.996 s and becomes 1.00, while 4 ms becomes 0.00.
    // Trailing zeros then go from the decimals only, so 60000 stays "60".
    const std::pair<qint64, const char *> cases[] = {{0, "0"}, {1500, "1.5"}, {1234, "1.23"}, {60000, "60"}, {4, "0"}, {996, "1"}};
    for (auto [ms, text] : cases)
        EXPECT_EQ(AsrLogSeconds(ms), text) << ms;
}
