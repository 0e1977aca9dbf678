// The announcement grammar text and the classification rule.
#include "announcements.h"

#include <gtest/gtest.h>

// The whole text is compared, line ends included, so a reordered phrase or a changed rule name
// fails here.
TEST(AnnouncementGrammar, EveryPhraseOfEachCategory)
{
    EXPECT_EQ(AnnouncementGrammar(),
              "#BNF+IAT 1.0;\r\n!grammar call3;\r\n\r\n!start <callstart>;\r\n"
              "<callstart>:<busy>|<empty>|<shutdown>|<needzero>|<noneedzero>|<overdue>|<suspended>;\r\n"
              "<busy>:您拨打的电话正在通话中|您拨打的用户正在通话中|正在通话中;\r\n"
              "<empty>:您拨打的号码是空号|号码是空号;\r\n<shutdown>:您拨打的电话已关机|您拨打的用户已关机;\r\n"
              "<needzero>:请在外地手机号码前加0|手机号码前加0;\r\n<noneedzero>:请直接拨打对方手机号码无需加0|无需加0;\r\n"
              "<overdue>:您的电话已欠费请您续交话费;\r\n<suspended>:您的手机号码已暂停服务|您的电话已停机;");
}

TEST(PhraseMap, AllPhrasesInTableOrder)
{
    const auto map = PhraseMap();
    // 3 busy, 2 empty, 2 shutdown, 2 needzero, 2 noneedzero, 1 overdue and 2 suspended phrases
    // make 14. It is an assertion because the lines below index up to 13.
    ASSERT_EQ(map.size(), 14u);
    EXPECT_EQ(map[2], (std::pair<QString, QString>{"正在通话中", "busy"}));
    EXPECT_EQ(map[13], (std::pair<QString, QString>{"您的电话已停机", "suspended"}));
}

struct ClassifyCase {
    const char *result;
    const char *category;
};

// GoogleTest finds this by the argument's type and prints the result text for a failing case
// instead of raw bytes.
void PrintTo(const ClassifyCase &c, std::ostream *os) { *os << "'" << c.result << "'"; }

class Classify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, ResultToCategory)
{
    EXPECT_EQ(ClassifyAnnouncement(QString::fromUtf8(GetParam().result)), QString::fromUtf8(GetParam().category));
}

// Confidence 5 gives nothing while 8 passes. Text that contains a phrase gives "da:" and its
// category, even with other words around it; text with no phrase comes back as it is. In the split
// "号码=是空号" the kept part no longer holds a phrase, so it is returned unclassified.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    testing::Values(ClassifyCase{"", ""}, ClassifyCase{"confidence=5 input=您拨打的电话已关机", ""},
                    ClassifyCase{"confidence=8 input=您拨打的电话已关机", "da:shutdown"},
                    ClassifyCase{"input=您拨打的电话已关机 confidence=2", "da:shutdown"}, // looked at in order
                    ClassifyCase{"input=对不起正在通话中请稍后", "da:busy"},
                    ClassifyCase{"input=请直接拨打无需加0", "da:noneedzero"},
                    ClassifyCase{"input=手机号码前加0", "da:needzero"},
                    ClassifyCase{"input=您的电话已停机", "da:suspended"},
                    ClassifyCase{"confidence=90 input=你好请问是张先生吗", "你好请问是张先生吗"},
                    ClassifyCase{"input=", ""}, ClassifyCase{"confidence=30", ""},
                    ClassifyCase{"input=号码=是空号", "号码"}, // the value ends at a second "="
                    ClassifyCase{"  confidence=12   input=号码是空号  ", "da:empty"}));
