/*
 * Checks three independent helpers: text conversion to and from the code page, distances on a
 * wrapping millisecond counter, and version numbers.
 */
#include "codepage.h"
#include "msclock.h"
#include "resources.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(CodePage, RoundTripsChineseThroughGbk)
{
    const QString text = "上次服务进程非自然退出，已清理残留";
    const QByteArray gbk = ToAnsi(text);
    EXPECT_EQ(gbk.left(2), QByteArray("\xC9\xCF")); // 上 in GBK
    EXPECT_EQ(FromAnsi(gbk), text);
}

TEST(CodePage, InvalidBytesAndUnencodableCharacters)
{
    // The literal is split because b would otherwise be read as another hex digit.
    EXPECT_EQ(FromAnsi(QByteArray("a\xFF" "b")), QString("a\uFFFDb"));
    EXPECT_EQ(ToAnsi(QString("x\U0001F600y")), QByteArray("x?y"));
    // Conversion stops at the zero byte although the given length is 5.
    EXPECT_EQ(FromAnsi("ab\0cd", 5), "ab");
}

TEST(CodePage, UnknownNameKeepsCurrent)
{
    EXPECT_FALSE(SetCodePage("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(CodePage(), "GBK");
}

TEST(MsClock, DistanceAcrossTheWrap)
{
    EXPECT_EQ(MsDistance(10, 4), 6u);
    EXPECT_EQ(MsDistance(4, 10), 6u);
    // From 0xFFFFFFF0 to the wrap is 0x10, and 0x10 more makes 0x20.
    EXPECT_EQ(MsDistance(0xFFFFFFF0u, 0x10u), 0x20u);
}

TEST(Versions, ComparesFourNumbersInOrder)
{
    const Version ref = *ParseVersion("1.0.0.55");
    EXPECT_LT(CompareVersions(*ParseVersion("1.0.0.54"), ref), 0);
    EXPECT_EQ(CompareVersions(*ParseVersion("1.0.0.55"), ref), 0);
    EXPECT_GT(CompareVersions(*ParseVersion("1.0.1.0"), ref), 0);
    // The first number decides, however large the later ones are.
    EXPECT_LT(CompareVersions(*ParseVersion("0.9.9.99"), ref), 0);
    EXPECT_FALSE(ParseVersion("1.x.0.0"));
}

TEST(Versions, ReadFromFileMarker)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("lib.so"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The explicit length keeps the zero bytes inside the literal; without it the array would end
    // before the marker.
    file.write(QByteArray("\x7f" "ELF junk\0DHVERSION:1.2.3.4\0more", 33));
    file.close();
    EXPECT_EQ(FileVersion(file.fileName()), (Version{1, 2, 3, 4}));
    EXPECT_FALSE(FileVersion(dir.filePath("missing.so")));
}
