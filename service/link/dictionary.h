// dictionary.h - the ordered key/value table used for JSON objects, the settings
// table and the socket tables.
//
// Keys keep the order in which they were first added. Lookups compare keys exactly,
// or without regard to case once SetIgnoreCase(true) was called on the empty table.
// Adding a key that exists fails; Set adds or replaces; Value of a missing key is
// the value type's default.
#pragma once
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
        items_.emplace_back(key, std::move(value));
        return true;
    }

    // Replaces the value of an existing key (keeping its place) or adds it.
    void Set(const QString &key, V value)
    {
        const int at = Find(key);
        if (at >= 0)
            items_[at].second = std::move(value);
        else
            items_.emplace_back(key, std::move(value));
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
        items_.erase(items_.begin() + at);
        return true;
    }

    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    const std::vector<std::pair<QString, V>> &Items() const { return items_; }

private:
    int Find(const QString &key) const
    {
        const auto cs = ignoreCase_ ? Qt::CaseInsensitive : Qt::CaseSensitive;
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].first.compare(key, cs) == 0)
                return int(i);
        return -1;
    }

    std::vector<std::pair<QString, V>> items_;
    bool ignoreCase_ = false;
};
