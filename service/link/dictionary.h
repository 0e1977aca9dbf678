// dictionary.h - the ordered key/value table used for JSON objects, the settings
// table and the socket tables.
//
// Keys keep the order in which they were first added. Lookups compare keys exactly,
// or without regard to case once SetIgnoreCase(true) was called on the empty table.
// Adding a key that exists fails; Set adds or replaces; Value of a missing key is
// the value type's default. A hash index beside the ordered items makes adding and
// looking up independent of the number of keys; removing renumbers the keys after
// the removed one.
#pragma once
#include <QChar>
#include <QHash>
#include <QString>
#include <utility>
#include <vector>

// The text of the failure when Add meets a key that is already there.
inline const char *const kDuplicateKeyError = "This key is already associated with an element of this collection";

template <typename V>
class Dictionary {
public:
    // Only while empty: switches the key comparison; returns false once keys exist.
    bool SetIgnoreCase(bool ignore)
    {
        if (!items_.empty())
            return false;
        ignoreCase_ = ignore;
        return true;
    }
    bool IgnoreCase() const { return ignoreCase_; }

    bool Exists(const QString &key) const { return Find(key) >= 0; }

    // Adds a new key at the end; false (and nothing changes) when it exists.
    bool Add(const QString &key, V value)
    {
        if (Exists(key))
            return false;
        Append(key, std::move(value));
        return true;
    }

    // Replaces the value of an existing key (keeping its place) or adds it.
    void Set(const QString &key, V value)
    {
        const int at = Find(key);
        if (at >= 0)
            items_[at].second = std::move(value);
        else
            Append(key, std::move(value));
    }

    V Value(const QString &key) const
    {
        const int at = Find(key);
        return at >= 0 ? items_[at].second : V{};
    }

    bool Remove(const QString &key)
    {
        const int at = Find(key);
        if (at < 0)
            return false;
        index_.remove(IndexKey(key));
        items_.erase(items_.begin() + at);
        for (size_t i = size_t(at); i < items_.size(); ++i)
            index_[IndexKey(items_[i].first)] = int(i);
        return true;
    }

    void Clear()
    {
        items_.clear();
        index_.clear();
    }
    int Count() const { return int(items_.size()); }
    const std::vector<std::pair<QString, V>> &Items() const { return items_; }

private:
    // The key as the index holds it: each code point case-folded when case is
    // ignored, which is how a case-free comparison of two keys decides.
    QString IndexKey(const QString &key) const
    {
        if (!ignoreCase_)
            return key;
        QString folded;
        folded.reserve(key.size());
        for (qsizetype i = 0; i < key.size(); ++i) {
            char32_t c = key[i].unicode();
            if (key[i].isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(key[i], key[i + 1]);
                ++i;
            }
            const char32_t f = QChar::toCaseFolded(c);
            if (QChar::requiresSurrogates(f)) {
                folded += QChar(QChar::highSurrogate(f));
                folded += QChar(QChar::lowSurrogate(f));
            } else {
                folded += QChar(char16_t(f));
            }
        }
        return folded;
    }

    int Find(const QString &key) const { return index_.value(IndexKey(key), -1); }

    void Append(const QString &key, V value)
    {
        index_.insert(IndexKey(key), int(items_.size()));
        items_.emplace_back(key, std::move(value));
    }

    std::vector<std::pair<QString, V>> items_;
    QHash<QString, int> index_; // IndexKey -> position in items_
    bool ignoreCase_ = false;
};
