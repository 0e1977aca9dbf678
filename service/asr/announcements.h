// announcements.h - the operator announcements the offline grammar recognises
// (busy, number empty, switched off, ...): the phrase table, the grammar text
// built from it, and the rule that maps a recogniser result to a category.
#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

struct AnnouncementRow {
    const char *category;
    QString phrases; // joined by "|--|"
};

// The table in its order: busy, empty, shutdown, needzero, noneedzero, overdue, suspended.
const std::vector<AnnouncementRow> &AnnouncementTable();

// Every phrase of every row with its category, rows top to bottom, phrases left to right.
std::vector<std::pair<QString, QString>> PhraseMap();

// The grammar text (lines joined by CR LF): one rule per row, its phrases the
// rule's alternatives.
QString AnnouncementGrammar();

// "da:" + category when a phrase of the table occurs in the result's input, else
// the input itself; empty for an empty result, a confidence below 8 met before the
// input, or no input.
QString ClassifyAnnouncement(const QString &result);
