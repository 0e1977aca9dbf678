// A bounded randomized run of the frame splitter and the JSON reader, built with
// AddressSanitizer and UBSan: random and mutated inputs must not crash, hang or leak.
#include "framing.h"
#include "json.h"
#include "secrets.h"

#include <gtest/gtest.h>
#include <random>

// Freed memory is held back 16 MB deep before it is reused (the default is 256 MB):
// a stale use inside one parse or one stream is still caught, and the run no longer
// spends most of its time faulting in and clearing fresh pages. ASAN_OPTIONS given
// to the run take precedence.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

// Feeds random and mutated input to the JSON reader, the secret masking, the dictionary and the
// frame splitter. Where the right result is known, it is compared with a simple model: a linear
// scan for the dictionary, the list of sent payloads for the splitter. Elsewhere it is enough that
// the calls return and keep a few basic rules. Each test seeds its own generator with a constant,
// so a failing round comes up again on a rerun of the same build.
const char *const kSeeds[] = {
    "{\"t\":4,\"r\":\"makeCall\",\"i\":1,\"b\":{\"cid\":\"c\",\"to\":\"138\"}}",
    "[1,2.5e3,'x',{a:b},null,true,false,\"\\u4e2d\\\"\"] // c /* d */",
    "{\"a\":[[[{\"b\":{}}]]], 'c' : -0.1e-2, d e f : \"g\"}",
};

// Applies one to eight edits in sequence, each an insertion, a deletion, a replacement or a
// truncation. A truncation at 0 empties the text; later edits then use position 0, where inserting
// works but replacing must be skipped because there is no character to index.
QString Mutate(std::mt19937 &rng, QString text)
{
    static const QString alphabet = "{}[]\"':,\\/*()-+.eE0123456789tfnul \r\nabcxyz\xe4";
    std::uniform_int_distribution<int> op(0, 3), chr(0, int(alphabet.size()) - 1);
    const int edits = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int e = 0; e < edits; ++e) {
        const int at = text.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, int(text.size()) - 1)(rng);
        switch (op(rng)) {
        case 0: text.insert(at, alphabet[chr(rng)]); break;
        case 1: text.remove(at, 1); break;
        case 2: if (!text.isEmpty()) text[at] = alphabet[chr(rng)]; break;
        default: text = text.left(at); break; // truncation
        }
    }
    return text;
}

TEST(Fuzz, JsonReaderSurvivesMutatedAndRandomTexts)
{
    std::mt19937 rng(20261215);
    for (int round = 0; round < 40000; ++round) {
        const QString seed = QString::fromUtf8(kSeeds[round % std::size(kSeeds)]);
        const QString text = Mutate(rng, seed);
        const auto value = ParseJson(text);
        if (!value) {
            EXPECT_EQ(JsonErrors(), "Invalid JSON");
        }
        MaskSecrets(text, [](const QString &) { return true; }); // every member masked
    }
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int n = std::uniform_int_distribution<int>(0, 400)(rng);
        for (int i = 0; i < n; ++i)
            text += QChar(ushort(std::uniform_int_distribution<int>(1, 0x7f)(rng)));
        ParseJson("{" + text);
        ParseJson("[" + text);
    }
}

// The indexed dictionary decides exactly as a scan comparing every key would.
TEST(Fuzz, DictionaryAgreesWithAScanOfTheKeys)
{
    // Letters with case pairs that are not one-to-one: long s, sigma, sharp s,
    // Kelvin sign, a letter outside the basic plane (Deseret), lone surrogates.
    const QString letters = QString::fromUtf8("aAbBsS\u017f\u03a3\u03c3\u03c2\u00df\u1e9e\u212akK\U00010400\U00010428");
    std::vector<QString> alphabet;
    // A surrogate pair is taken as one letter: i++ steps over its low half before the loop moves
    // on.
    for (qsizetype i = 0; i < letters.size(); ++i)
        alphabet.push_back(letters[i].isHighSurrogate() ? letters.mid(i++, 2) : letters.mid(i, 1));
    // Drawn one after the other, these two halves form U+10428, the same string as the small
    // Deseret letter above and a case pair of U+10400.
    alphabet.push_back(QString(QChar(0xd801)));
    alphabet.push_back(QString(QChar(0xdc28)));
    std::mt19937 rng(2026);
    for (bool ignoreCase : {false, true}) {
        Dictionary<int> dict;
        ASSERT_TRUE(dict.SetIgnoreCase(ignoreCase));
        std::vector<std::pair<QString, int>> scan;
        const auto cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // The reference answer: the position of the first key that compares equal under the
        // current case rule, or -1.
        const auto find = [&](const QString &key) {
            for (size_t i = 0; i < scan.size(); ++i)
                if (scan[i].first.compare(key, cs) == 0)
                    return int(i);
            return -1;
        };
        for (int round = 0; round < 20000; ++round) {
            QString key;
            // Nineteen letters and lengths of 0 to 2 allow at most 381 spellings, the empty key
            // included, so 20000 rounds keep hitting keys already present.
            for (int n = std::uniform_int_distribution<int>(0, 2)(rng); n > 0; --n)
                key += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
            const int at = find(key);
            switch (rng() % 4) {
            case 0:
                // Adding a present key must fail and leave the old value, so the model changes
                // only when the key was absent.
                ASSERT_EQ(dict.Add(key, round), at < 0);
                if (at < 0)
                    scan.emplace_back(key, round);
                break;
            case 1:
                // Setting a present key replaces just the value; the entry keeps its place and its
                // first spelling, even when the new key differs in case.
                dict.Set(key, round);
                if (at < 0)
                    scan.emplace_back(key, round);
                else
                    scan[size_t(at)].second = round;
                break;
            case 2:
                ASSERT_EQ(dict.Remove(key), at >= 0);
                if (at >= 0)
                    scan.erase(scan.begin() + at);
                break;
            default:
                ASSERT_EQ(dict.Exists(key), at >= 0);
                // A missing key reads as 0, which is also the value stored in round 0, so Exists
                // is checked separately.
                ASSERT_EQ(dict.Value(key), at >= 0 ? scan[size_t(at)].second : 0);
            }
            // Comparing all entries after each operation covers order and spelling too, and shows
            // that a lookup adds nothing.
            ASSERT_EQ(dict.Items(), scan);
        }
    }
}

TEST(Fuzz, FrameSplitterKeepsEveryByteOfFramedStreams)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Random frames, cut into random pieces: every payload comes out once, in order.
        std::vector<QByteArray> sent;
        QByteArray stream;
        const int frames = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int f = 0; f < frames; ++f) {
            // At least one byte, since the length word holds the size minus one; at most 3000, far
            // below the limit where data counts as unframed.
            QByteArray payload(std::uniform_int_distribution<int>(1, 3000)(rng), '\0');
            for (char &c : payload)
                c = char(rng());
            sent.push_back(payload);
            stream += EncodeFrame(payload);
        }
        FrameSplitter s;
        std::vector<QByteArray> got;
        qsizetype at = 0;
        while (at < stream.size()) {
            const qsizetype piece = std::uniform_int_distribution<qsizetype>(1, 9000)(rng);
            s.Append(stream.mid(at, piece));
            at += piece;
            // Draining after each piece leaves a cut frame, or even a cut length word, in the
            // splitter for the next piece to continue.
            while (auto step = s.Next()) {
                if (!step->complete)
                    break;
                got.push_back(step->payload);
            }
        }
        ASSERT_EQ(got, sent);
    }
}

TEST(Fuzz, FrameSplitterTerminatesOnArbitraryBytes)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 5000; ++round) {
        FrameSplitter s;
        QByteArray bytes(std::uniform_int_distribution<int>(0, 64)(rng), '\0');
        // The extra 0xff bytes make negative length words frequent, so the unframed path is taken
        // often.
        for (char &c : bytes)
            c = char(rng() % 4 == 0 ? 0xff : rng());
        s.Append(bytes);
        int steps = 0;
        while (auto step = s.Next()) {
            // With at most 64 bytes of input, 100 steps can only be reached by steps that consume
            // nothing; the bound turns an endless loop into a failure.
            ASSERT_LT(++steps, 100);
            ASSERT_GE(step->remaining, 0);
            if (!step->complete)
                break;
            SplitMessages(QString::fromLatin1(step->payload));
        }
    }
}

} // namespace
