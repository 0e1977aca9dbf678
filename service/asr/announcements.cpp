/*
 * Turns one table of operator phrases into the two things offline recognition needs: the grammar
 * text given to the engine and the lookup that reads the engine's answer. Both are derived from
 * the same rows, so a phrase added to the table is recognised and classified without further
 * changes.
 */
#include "announcements.h"

const std::vector<AnnouncementRow> &AnnouncementTable()
{
    static const std::vector<AnnouncementRow> table = {
        {"busy", "您拨打的电话正在通话中|--|您拨打的用户正在通话中|--|正在通话中"},
        {"empty", "您拨打的号码是空号|--|号码是空号"},
        {"shutdown", "您拨打的电话已关机|--|您拨打的用户已关机"},
        {"needzero", "请在外地手机号码前加0|--|手机号码前加0"},
        {"noneedzero", "请直接拨打对方手机号码无需加0|--|无需加0"},
        {"overdue", "您的电话已欠费请您续交话费"},
        {"suspended", "您的手机号码已暂停服务|--|您的电话已停机"},
    };
    return table;
}

// Built afresh on each call. The "busy" row gives three pairs, and "overdue", which has no
// separator, gives one.
std::vector<std::pair<QString, QString>> PhraseMap()
{
    std::vector<std::pair<QString, QString>> map;
    for (const AnnouncementRow &row : AnnouncementTable()) {
        for (const QString &phrase : row.phrases.split("|--|"))
            map.emplace_back(phrase, row.category);
    }
    return map;
}

QString AnnouncementGrammar()
{
    QStringList lines{"#BNF+IAT 1.0;", "!grammar call3;", "", "!start <callstart>;"};
    QStringList rules;
    for (const AnnouncementRow &row : AnnouncementTable())
        rules << QString("<%1>").arg(row.category);
    // The start rule offers the categories as alternatives, "<busy>|<empty>|...", and each row
    // then defines its own rule.
    lines << "<callstart>:" + rules.join('|') + ";";
    for (const AnnouncementRow &row : AnnouncementTable())
        lines << QString("<%1>:").arg(row.category) + row.phrases.split("|--|").join('|') + ";";
    return lines.join("\r\n");
}

namespace {

// Reads space-separated key=value tokens from left to right. A confidence that is not a number
// converts to 0 and so rejects the result.
QString ExtractPhrase(const QString &result)
{
    for (const QString &token : result.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = token.split('=');
        const QString value = parts.value(1);
        if (parts[0] == "confidence" && value.toInt() < 8)
            return {};
        if (parts[0] == "input")
            return value;
    }
    return {};
}

} // namespace

QString ClassifyAnnouncement(const QString &result)
{
    const QString phrase = ExtractPhrase(result);
    if (phrase.isEmpty())
        return {};
    // The first matching phrase wins, so table order matters. An input containing "您拨打的电话已关机"
    // gives "da:shutdown".
    for (const auto &[text, category] : PhraseMap()) {
        if (phrase.contains(text))
            return "da:" + category;
    }
    return phrase;
}
