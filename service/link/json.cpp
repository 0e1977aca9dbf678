// json.cpp - the lenient JSON reader: a recursive descent over the text with one
// position, collecting error lines instead of failing.
#include "json.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace {

// Numbers on the link always have a decimal point, whatever locale the user runs the
// service under (Qt takes it from the environment).
double CNumber(const char *text, char **end)
{
    // Created on the first call and kept for the life of the process, so later conversions reuse
    // it.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return strtod_l(text, end, c);
}

// Number forms, scanned by hand: a regular expression would bring its compiler
// into every process that reads a number.
qsizetype SkipDigits(QStringView text, qsizetype &at)
{
    const qsizetype start = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
        ++at;
    return at - start;
}

// An optional exponent ([eE][+-]?digits), then the end of the text.
bool ExponentThenEnd(QStringView text, qsizetype at)
{
    if (at < text.size() && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
            ++at;
        if (SkipDigits(text, at) == 0)
            return false;
    }
    return at == text.size();
}

// JSON's own form: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool PlainNumber(QStringView text)
{
    qsizetype at = text.startsWith(u'-') ? 1 : 0;
    const qsizetype whole = at;
    const qsizetype digits = SkipDigits(text, at);
    if (digits == 0 || (digits > 1 && text[whole] == u'0'))
        return false;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        if (SkipDigits(text, at) == 0)
            return false;
    }
    return ExponentThenEnd(text, at);
}

// The decimal form: [+-]?(digits\.?digits*|\.digits)([eE][+-]?digits)?
bool DecimalForm(QStringView text)
{
    qsizetype at = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    const qsizetype whole = SkipDigits(text, at);
    const bool point = at < text.size() && text[at] == u'.';
    if (point)
        ++at;
    const qsizetype fraction = SkipDigits(text, at);
    if (whole == 0 && fraction == 0)
        return false;
    return ExponentThenEnd(text, at);
}

const char *const kTypeMismatch = "Type mismatch";
const char *const kOverflow = "Overflow";
const char *const kTooDeep = "Out of stack space";
const double kDecimalMax = 7.9228162514264337593543950335e28; // largest 28-digit decimal
const int kMaxDepth = 256;
const QString kCrLf = QStringLiteral("\r\n");

// Holds the error lines of the latest ParseJson call; JsonMemberSpans leaves it alone.
QString g_errors;

// Reads one text from front to back. Each Read method starts at p_ and leaves it behind what it
// consumed; p_ never moves back. Small faults add a line to errors_ and reading goes on, while a
// value that fails as a whole sets failure_ and returns false, upon which the enclosing container
// writes the line and stops with the members it has.
class Reader {
public:
    Reader(const QString &text, std::vector<JsonMemberSpan> *spans) : s_(text), n_(int(text.size())), spans_(spans) {}

    // Only an object or array is accepted at the top; other text gives nullopt. Whatever follows
    // the closing bracket is not looked at.
    std::optional<JsonValue> Top()
    {
        SkipBlanks();
        JsonValue value;
        if (At('{') || At('[')) {
            ReadValue(value, 0); // a top-level container never fails as a whole
            return value;
        }
        errors_ = QStringLiteral("Invalid JSON");
        return std::nullopt;
    }

    QString errors_;

private:
    bool At(QChar c) const { return p_ < n_ && s_[p_] == c; }
    QString Rest() const { return s_.mid(p_); }
    QString Last20() const { return s_.right(20); }

    void SkipBlanks()
    {
        while (p_ < n_) {
            const QChar c = s_[p_];
            // Parentheses count as blanks, so an object wrapped as ({...}) reads like the bare
            // one.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')') {
                ++p_;
            } else if (c == '/' && p_ + 1 < n_ && s_[p_ + 1] == '/') {
                p_ += 2;
                while (p_ < n_ && s_[p_] != '\r' && s_[p_] != '\n')
                    ++p_;
            } else if (c == '/' && p_ + 1 < n_ && s_[p_ + 1] == '*') {
                const int end = int(s_.indexOf(QStringLiteral("*/"), p_ + 2));
                // A comment that is never closed swallows the rest of the text.
                p_ = end < 0 ? n_ : end + 2;
            } else if (c == '/' || c == '*') {
                ++p_;
            } else {
                return;
            }
        }
    }

    // Reads one value. False when it failed as a whole (failure_ says why); the
    // enclosing object or array then stops.
    bool ReadValue(JsonValue &value, int depth)
    {
        SkipBlanks();
        if (p_ >= n_)
            return ReadNumber(value); // ends while collecting: the empty value
        // Lower-casing only picks the branch. ReadBool and ReadNull compare exactly, so True lands
        // in ReadBool and is reported there.
        const QChar c = s_[p_].toLower();
        if (c == '{' || c == '[') {
            // The top container is read at depth 0, so 256 nested containers are accepted and the
            // 257th fails. The limit bounds the recursion.
            if (depth >= kMaxDepth) {
                failure_ = QLatin1String(kTooDeep);
                return false;
            }
            value = c == '{' ? JsonValue::FromObject(ReadObject(depth + 1))
                             : JsonValue::FromArray(ReadArray(depth + 1));
            return true;
        }
        if (c == '"' || c == '\'') {
            value = JsonValue::FromString(ReadString());
            return true;
        }
        if (c == 't' || c == 'f') {
            value = JsonValue::FromBool(ReadBool());
            return true;
        }
        if (c == 'n') {
            value = ReadNull();
            return true;
        }
        return ReadNumber(value);
    }

    // The loop shared by objects and arrays: blanks, commas (optional), the closing
    // bracket or the end of the text; readOne reads one member and says whether to go on.
    template <typename ReadOne>
    void ReadContainer(QChar close, const QString &missing, ReadOne readOne)
    {
        ++p_; // the opening bracket
        for (;;) {
            SkipBlanks();
            if (At(close)) {
                ++p_;
                return;
            }
            // Commas separate nothing by themselves: [1,,2] and [1 2] both give two elements.
            if (At(',')) {
                ++p_;
                continue;
            }
            if (p_ >= n_) {
                errors_ += missing + Last20() + kCrLf;
                return;
            }
            // The position stays where the member stopped, not behind the closing bracket, and the
            // enclosing container reads on from there.
            if (!readOne())
                return;
        }
    }

    JsonObject ReadObject(int depth)
    {
        JsonObject object;
        ReadContainer('}', QStringLiteral("Missing '}': "), [&] {
            const QString key = ReadKey();
            SkipBlanks();
            // Taken after the blanks, so the recorded span starts at the value's first character.
            const int start = p_;
            JsonValue value;
            const bool read = ReadValue(value, depth);
            if (spans_) // a value that failed may run on to the end of the text
                spans_->push_back({key, start, (read ? p_ : n_) - start});
            if (!read) {
                errors_ += failure_ + QStringLiteral(": ") + key + kCrLf;
                return false;
            }
            // The first value of a repeated key stays; the second is dropped and the object ends
            // here.
            if (!object.Add(key, value)) {
                errors_ += QLatin1String(kDuplicateKeyError) + QStringLiteral(": ") + key + kCrLf;
                return false;
            }
            return true;
        });
        return object;
    }

    JsonArray ReadArray(int depth)
    {
        JsonArray array;
        ReadContainer(']', QStringLiteral("Missing ']': "), [&] {
            const int start = p_;
            JsonValue value;
            if (!ReadValue(value, depth)) {
                errors_ += failure_ + QStringLiteral(": ") + s_.mid(p_, 20) + kCrLf;
                return false;
            }
            array.push_back(value);
            // In [tru] the bad word is reported and false is stored, but the position has not
            // moved; going on would read the same word forever.
            return p_ != start; // an unreadable value that did not move on (already reported) ends the array
        });
        return array;
    }

    QString ReadKey()
    {
        SkipBlanks();
        QString key;
        bool dq = false, sq = false;
        while (p_ < n_) {
            const QChar c = s_[p_];
            if (c == '"' || c == '\'') {
                // Single and double quotes each have their own flag, and a quote character never
                // becomes part of the key.
                bool &quoted = c == '"' ? dq : sq;
                quoted = !quoted;
                ++p_;
                if (!quoted) { // a quote closed: the colon must follow
                    SkipBlanks();
                    if (At(':')) {
                        ++p_;
                        return key;
                    }
                    errors_ += QStringLiteral("Invalid Key at position ") + QString::number(p_ + 1) + QStringLiteral(" : ") + key + kCrLf;
                    return key;
                }
                continue;
            }
            ++p_;
            // A colon ends an unquoted key, as in {a:1}; inside quotes it belongs to the key.
            if (c == ':' && !dq && !sq)
                return key;
            // Blanks are left out of the key, even between quotes: "a b" reads as ab.
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                key += c;
        }
        return key;
    }

    // Expects p_ on the opening quote. Only the same kind of quote closes the string, so "it's"
    // needs no escape.
    QString ReadString()
    {
        const QChar quote = s_[p_++];
        QString text;
        while (p_ < n_) {
            const QChar c = s_[p_++];
            if (c == quote)
                return text;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (p_ >= n_)
                break;
            const QChar e = s_[p_++];
            switch (e.unicode()) {
            case 'b': text += QChar(0x08); break;
            case 'f': text += QChar(0x0c); break;
            case 'n': text += QChar('\n'); break;
            case 'r': text += QChar('\r'); break;
            case 't': text += QChar('\t'); break;
            case 'u': {
                const QString hex = s_.mid(p_, 4);
                // The digits are checked beforehand because toUShort is called without a success
                // flag and gives 0 for text it cannot read. A character beyond U+FFFF arrives as
                // two escapes, each adding one surrogate.
                bool ok = hex.size() == 4;
                for (QChar h : hex)
                    ok = ok && ((h >= '0' && h <= '9') || (h.toLower() >= 'a' && h.toLower() <= 'f'));
                if (ok) {
                    text += QChar(hex.toUShort(nullptr, 16));
                    p_ += 4;
                } else {
                    text += e; // not a code unit: the letter stands for itself
                }
                break;
            }
            default: text += e; break; // ", \, /, ' and any other character stand for themselves
            }
        }
        return text; // never closed: what was read
    }

    bool ReadBool()
    {
        if (s_.mid(p_, 4) == QLatin1String("true")) {
            p_ += 4;
            return true;
        }
        if (s_.mid(p_, 5) == QLatin1String("false")) {
            p_ += 5;
            return false;
        }
        // The position stays on the bad word. An object goes on and takes the word as the start of
        // its next key; an array ends.
        errors_ += QStringLiteral("Invalid Boolean at position ") + QString::number(p_ + 1) + QStringLiteral(" : ") + Rest() + kCrLf;
        return false;
    }

    JsonValue ReadNull()
    {
        if (s_.mid(p_, 4) == QLatin1String("null")) {
            p_ += 4;
            return JsonValue::Null();
        }
        errors_ += QStringLiteral("Invalid null value at position ") + QString::number(p_ + 1) + QStringLiteral(" : ") + Rest() + kCrLf;
        return {};
    }

    // Collects every character a number may contain and converts the run as a whole, so 1-2 is
    // collected completely and then fails as "Type mismatch".
    bool ReadNumber(JsonValue &value)
    {
        static const QString digits = QStringLiteral("+-0123456789.eE");
        const int start = p_;
        while (p_ < n_ && digits.contains(s_[p_]))
            ++p_;
        // Happens only when the enclosing container is not closed. Digits already collected are
        // dropped, and the container then reports its missing bracket.
        if (p_ >= n_) { // the text ended while collecting: no conversion
            value = {};
            return true;
        }
        const QByteArray text = s_.mid(start, p_ - start).toLatin1();
        char *end = nullptr;
        const double number = text.isEmpty() ? 0 : CNumber(text.constData(), &end);
        // An empty run means the character cannot start any value; otherwise strtod must have used
        // up the whole run.
        if (text.isEmpty() || end != text.constData() + text.size()) {
            failure_ = QLatin1String(kTypeMismatch);
            return false;
        }
        // 1e999 converts to infinity and is reported as "Overflow", as is a finite number beyond
        // the limit.
        if (!std::isfinite(number) || std::fabs(number) > kDecimalMax) {
            failure_ = QLatin1String(kOverflow);
            return false;
        }
        // The original spelling is kept beside the double so that Literal can return digits the
        // double cannot hold.
        value = JsonValue::FromNumber(number, QString::fromLatin1(text));
        return true;
    }

    const QString &s_;
    const int n_;
    std::vector<JsonMemberSpan> *const spans_;
    int p_ = 0;
    QString failure_;
};

} // namespace

JsonValue JsonValue::Null()
{
    JsonValue v;
    v.kind_ = Kind::Null;
    return v;
}

JsonValue JsonValue::FromBool(bool b)
{
    JsonValue v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

JsonValue JsonValue::FromNumber(double number, const QString &literal)
{
    JsonValue v;
    v.kind_ = Kind::Number;
    v.number_ = number;
    v.literal_ = literal;
    return v;
}

QString JsonValue::Literal() const
{
    // The reader also takes "+5", ".5" or "5.": those are written in the plain form.
    if (kind_ == Kind::Number && PlainNumber(literal_))
        return literal_;
    return NumberText(number_);
}

JsonValue JsonValue::FromString(const QString &text)
{
    JsonValue v;
    v.kind_ = Kind::String;
    v.string_ = text;
    return v;
}

JsonValue JsonValue::FromObject(JsonObject object)
{
    JsonValue v;
    v.kind_ = Kind::Object;
    // Copies of the value share this one container. It is const, so no copy can change what
    // another sees.
    v.object_ = std::make_shared<const JsonObject>(std::move(object));
    return v;
}

JsonValue JsonValue::FromArray(JsonArray array)
{
    JsonValue v;
    v.kind_ = Kind::Array;
    v.array_ = std::make_shared<const JsonArray>(std::move(array));
    return v;
}

const JsonObject &JsonValue::Object() const
{
    // A value of another kind yields this shared empty object, so callers may look up members
    // without checking the kind.
    static const JsonObject none;
    return object_ ? *object_ : none;
}

const JsonArray &JsonValue::Array() const
{
    static const JsonArray none;
    return array_ ? *array_ : none;
}

// Gives the default value for a missing key or a value that is no object, so lookups can be
// chained without a test at each level.
JsonValue JsonValue::operator[](const QString &key) const
{
    return Object().Value(key);
}

// Gives nullopt only for objects and arrays. Empty and null both read as empty text, so the text
// alone does not tell them from an empty string.
std::optional<QString> JsonValue::Text() const
{
    switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return QString();
    case Kind::Bool: return QString(bool_ ? "True" : "False");
    case Kind::Number: return NumberText(number_);
    case Kind::String: return string_;
    case Kind::Object:
    case Kind::Array: break;
    }
    return std::nullopt;
}

QString NumberText(double number)
{
    // Whole numbers below 1e15 are written without an exponent, 1e3 as 1000, and the bound also
    // keeps the cast within qint64. From there on 15 significant digits are used: 1e15 gives
    // 1e+15.
    if (number == std::trunc(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 15);
}

std::optional<JsonValue> ParseJson(const QString &text)
{
    Reader reader(text, nullptr);
    auto result = reader.Top();
    // Replaced on each call, also when the result is nullopt. A returned value does not mean the
    // text had no errors; JsonErrors tells.
    g_errors = reader.errors_;
    return result;
}

std::vector<JsonMemberSpan> JsonMemberSpans(const QString &text)
{
    std::vector<JsonMemberSpan> spans;
    // An inner member is recorded before the one that contains it: {"a":{"b":1}} gives b at 10
    // with length 1, then a at 5 with length 7.
    Reader(text, &spans).Top();
    return spans;
}

QString JsonErrors()
{
    return g_errors;
}

std::optional<double> DecimalNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!DecimalForm(trimmed))
        return std::nullopt;
    return CNumber(trimmed.toLatin1().constData(), nullptr);
}
