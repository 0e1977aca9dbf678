// json.h - the service's one JSON reader.
//
// Lenient: single-quoted strings, bare keys, comments, "(" and ")" as blanks and
// missing commas are accepted. It never throws: problems are collected as lines of
// text (each ending in CR LF) that JsonErrors() returns until the next parse.
// Outgoing JSON is never written through this module (see protocol.h).
#pragma once
#include "dictionary.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class JsonValue;
using JsonObject = Dictionary<JsonValue>;
using JsonArray = std::vector<JsonValue>;

class JsonValue {
public:
    enum class Kind { Empty, Null, Bool, Number, String, Object, Array };

    JsonValue() = default;
    static JsonValue Null();
    static JsonValue FromBool(bool b);
    // literal: the number's text as the client wrote it (empty: none kept).
    static JsonValue FromNumber(double number, const QString &literal = {});
    static JsonValue FromString(const QString &text);
    static JsonValue FromObject(JsonObject object);
    static JsonValue FromArray(JsonArray array);

    Kind kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == Kind::Empty; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsNumber() const { return kind_ == Kind::Number; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsBool() const { return kind_ == Kind::Bool; }

    bool Bool() const { return bool_; }
    double Number() const { return number_; }
    // A number's text as written, when it is a plain JSON number ("1234567890123456",
    // "1e15", "-0.50"); else the decimal text of the value (NumberText).
    QString Literal() const;
    const QString &String() const { return string_; }
    // The object (an empty one for any other kind).
    const JsonObject &Object() const;
    const JsonArray &Array() const;

    // Member of an object (empty for a missing key or a value that is no object).
    JsonValue operator[](const QString &key) const;

    // The value as text: strings as they are, numbers in plain decimal form, booleans
    // "True"/"False", empty and null as "". Objects and arrays have no text (nullopt).
    std::optional<QString> Text() const;

private:
    Kind kind_ = Kind::Empty;
    bool bool_ = false;
    double number_ = 0;
    QString string_;
    QString literal_; // a number's text as read
    std::shared_ptr<const JsonObject> object_;
    std::shared_ptr<const JsonArray> array_;
};

// Decimal text of a number as the reader stores it ("12.5", "-3", "1e+30").
QString NumberText(double number);

// The top-level object or array, or nullopt (then JsonErrors() says why).
std::optional<JsonValue> ParseJson(const QString &text);

// Where the reader found each object member's value in the text, at any depth:
// the key as the reader reads it (blanks and quotes dropped), the value's first
// position and its length (a value the reader could not read runs to the end).
// The error lines of this walk are not kept.
struct JsonMemberSpan {
    QString key;
    int start;
    int length;
};
std::vector<JsonMemberSpan> JsonMemberSpans(const QString &text);

// The error lines of the last ParseJson call.
QString JsonErrors();

// A number given as text, in the reader's number form: decimal digits with an
// optional sign, point and exponent ("12", "-0.5", "1e3"), blanks around it
// allowed, read with "." whatever the locale. Nothing for any other text ("0x10",
// "inf", "1,5", ""). Too large a number gives an infinity.
std::optional<double> DecimalNumber(const QString &text);
