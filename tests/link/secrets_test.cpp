// Secret values never reach the log: masking by the key as the JSON reader reads it.
#include "json.h"
#include "secrets.h"

#include "qtprint.h"

#include <gtest/gtest.h>

namespace {

// The secret keys of these tests (the service asks its settings and request
// tables: tests/link/dispatch_test.cpp, tests/config/).
bool Secret(const QString &key)
{
    for (const char *secret : {"password", "softPhonePassword", "apiConfigKey", "aliyunKeySecret"})
        if (key.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString Mask(const QString &text)
{
    return MaskSecrets(text, Secret);
}

TEST(Secrets, ValuesOfSecretKeysAreMaskedAndTheRestKept)
{
    EXPECT_EQ(Mask("{\"t\":4,\"r\":\"sipLogin\",\"b\":{\"sipUrl\":\"h\",\"password\":\"s3\\\"cr\"}}"),
              "{\"t\":4,\"r\":\"sipLogin\",\"b\":{\"sipUrl\":\"h\",\"password\":\"***\"}}");
    EXPECT_EQ(Mask("{b:{config:{softPhonePassword:'x y', apiConfigKey : \"k\", aliyunKeySecret:123, quality:8}}}"),
              "{b:{config:{softPhonePassword:\"***\", apiConfigKey : \"***\", aliyunKeySecret:\"***\", quality:8}}}");
    // A secret value that is itself an object is masked as a whole.
    EXPECT_EQ(Mask("{\"password\":{\"key\":\"a\",\"n\":[1]},\"x\":1}"), "{\"password\":\"***\",\"x\":1}");
    // Inside arrays, and a duplicate key the reader stops at.
    EXPECT_EQ(Mask("[{\"password\":\"a\"},{\"password\":\"b\",\"password\":\"c\"}]"),
              "[{\"password\":\"***\"},{\"password\":\"***\",\"password\":\"***\"}]");
    // Not JSON: nothing is read, nothing is changed.
    EXPECT_EQ(Mask("plain text"), "plain text");
    EXPECT_EQ(Mask("{\"t\":3}"), "{\"t\":3}");
}

TEST(Secrets, ValuesTheReaderCannotReadAreMaskedToTheEnd)
{
    EXPECT_EQ(Mask("{\"password\":\"never closed, more"), "{\"password\":\"***\"");
    EXPECT_EQ(Mask("{\"password\": s3cret, \"x\":1}"), "{\"password\": \"***\"");
}

// Every spelling of a secret key the reader folds into the key itself: blanks
// anywhere in it, any quoting, comments around it, and any case (the settings table
// compares keys without regard to case).
struct Spelling {
    const char *name;
    const char *member; // the member as the client writes it; its value is s3cret
    const char *key;    // the key as it is configured
};

const Spelling kSpellings[] = {
    {"TrailingBlank", "\"softPhonePassword \":\"s3cret\"", "softPhonePassword"},
    {"LeadingBlank", "\" softPhonePassword\":\"s3cret\"", "softPhonePassword"},
    {"BlanksInside", "\"soft Phone\tPass\r\nword\" : \"s3cret\"", "softPhonePassword"},
    {"TabsAndNewlines", "\"\tapiConfigKey\r\n\":\"s3cret\"", "apiConfigKey"},
    {"Bare", "aliyunKeySecret:\"s3cret\"", "aliyunKeySecret"},
    {"BareWithBlanks", "aliyun Key Secret :\"s3cret\"", "aliyunKeySecret"},
    {"SingleQuotes", "'softPhonePassword':'s3cret'", "softPhonePassword"},
    {"QuotedFromTheMiddle", "soft\"Phone Password\" :\"s3cret\"", "softPhonePassword"},
    {"UpperCase", "\"SOFTPHONEPASSWORD\":\"s3cret\"", "softPhonePassword"},
    {"MixedCase", "\"ApiConfigKEY\":\"s3cret\"", "apiConfigKey"},
    {"CommentsAround", "/* a */ \"apiConfigKey\" /* b */ : // c\r\n\"s3cret\"", "apiConfigKey"},
    {"NumberValue", "\"softPhonePassword\" : s3cret", "softPhonePassword"},
    {"SipLoginPassword", "\"pass word\":'s3cret'", "password"},
};

class SecretSpellings : public testing::TestWithParam<Spelling> {};

TEST_P(SecretSpellings, TheReaderTakesTheKeyAndTheLogNeverShowsTheValue)
{
    const Spelling &s = GetParam();
    QString member = QString::fromUtf8(s.member);
    const bool number = QString(s.name) == "NumberValue";
    if (number)
        member.replace("s3cret", "73217");
    const QString text = "{\"t\":4,\"r\":\"setConfig\",\"i\":1,\"b\":{\"config\":{" + member + ",\"quality\":8}}}";

    // The reader reads the member under the configured key.
    const auto parsed = ParseJson(text);
    ASSERT_TRUE(parsed);
    const JsonObject &config = (*parsed)["b"]["config"].Object();
    bool found = false;
    for (const auto &[key, value] : config.Items())
        if (key.compare(QLatin1String(s.key), Qt::CaseInsensitive) == 0) {
            found = true;
            EXPECT_EQ(value.Text(), number ? "73217" : "s3cret");
        }
    EXPECT_TRUE(found) << "the reader did not fold the spelling into the key";

    const QString shown = Mask(text);
    EXPECT_FALSE(shown.contains(number ? "73217" : "s3cret")) << qPrintable(shown);
    EXPECT_TRUE(shown.contains("\"***\",\"quality\":8}}}")) << qPrintable(shown);
}

INSTANTIATE_TEST_SUITE_P(Table, SecretSpellings, testing::ValuesIn(kSpellings),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
