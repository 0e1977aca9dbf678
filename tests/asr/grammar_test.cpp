// The offline announcement grammar end to end: the grammar build renders the
// phrases' reference audio with espeak-ng, and recordings of announcements spoken
// in other voices and speeds, with noise mixed in, go through the session, the
// adapter and the classification rule. Silence and other speech classify nothing.
#include "announcements.h"
#include "codepage.h"
#include "feedloop.h"
#include "grammar.h"
#include "log.h"
#include "recognizer.h"
#include "transcript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool RunProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    return ok;
}

bool HaveTools()
{
    return !QStandardPaths::findExecutable("espeak-ng").isEmpty() && !QStandardPaths::findExecutable("sox").isEmpty();
}

// How a caller's network speaks an announcement: not the references' voices.
struct Voice {
    const char *name;
    int wordsPerMinute;
};
constexpr Voice kCallerVoices[] = {{"cmn+f2", 170}, {"cmn+f3", 130}, {"cmn+m3", 190}};

// text spoken into 8 kHz samples.
std::vector<int16_t> Speak(const QString &text, const Voice &voice, const QString &folder)
{
    const QString wav = folder + "/spoken.wav";
    QByteArray raw;
    if (!RunProgram("espeak-ng", {"-v", voice.name, "-s", QString::number(voice.wordsPerMinute), "-w", wav, text}) ||
        !RunProgram("sox", {wav, "-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-"}, &raw))
        return {};
    return SamplesOf(raw);
}

// Pink noise from sox (repeatable), count samples at 8 kHz, scaled to rms.
std::vector<int16_t> Noise(size_t count, double rms)
{
    QByteArray raw;
    RunProgram("sox", {"-R", "-n", "-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-", "synth",
                       QString::number(double(count) / 8000, 'f', 3), "pinknoise"},
               &raw);
    std::vector<int16_t> noise = SamplesOf(raw);
    noise.resize(count);
    double sum = 0;
    for (int16_t s : noise)
        sum += double(s) * s;
    const double scale = sum > 0 ? rms / std::sqrt(sum / double(count)) : 0;
    for (int16_t &s : noise)
        s = int16_t(std::clamp(s * scale, -32768.0, 32767.0));
    return noise;
}

double Rms(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// Talk in the background: the talkers' speech at once, each starting elsewhere in
// its own and going round, count samples scaled to rms.
std::vector<int16_t> Talk(const std::vector<std::vector<int16_t>> &talkers, size_t count, double rms)
{
    std::vector<double> sum(count);
    for (size_t k = 0; k < talkers.size(); ++k) {
        const std::vector<int16_t> &talker = talkers[k];
        for (size_t i = 0; i < count && !talker.empty(); ++i)
            sum[i] += talker[(i + k * talker.size() / talkers.size()) % talker.size()];
    }
    double power = 0;
    for (double x : sum)
        power += x * x;
    const double scale = power > 0 ? rms / std::sqrt(power / double(count)) : 0;
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(std::clamp(sum[i] * scale, -32768.0, 32767.0));
    return out;
}

// What is mixed into a recording: count samples at 8 kHz at an RMS of rms.
using Background = std::function<std::vector<int16_t>(size_t count, double rms)>;

// Utterances with `gapMs` of quiet around each, the background (pink noise unless
// given) snrDb below the speech mixed into all of it (none when snrDb is 0).
std::vector<int16_t> Recording(const std::vector<std::vector<int16_t>> &utterances, double snrDb, int gapMs = 1000,
                               const Background &background = Noise)
{
    const std::vector<int16_t> gap(size_t(gapMs * 8));
    std::vector<int16_t> out = gap;
    double speech = 0;
    for (const auto &u : utterances) {
        out.insert(out.end(), u.begin(), u.end());
        out.insert(out.end(), gap.begin(), gap.end());
        speech = std::max(speech, Rms(u));
    }
    if (snrDb > 0) {
        const std::vector<int16_t> noise = background(out.size(), speech * std::pow(10, -snrDb / 20));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = int16_t(std::clamp(out[i] + noise[i], -32768, 32767));
    }
    return out;
}

// The announcement grammar recognising recordings as the test window runs them.
class LocalGrammar : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "espeak-ng or sox is not installed (tools/install-deps.sh --test)";
        ASSERT_TRUE(dir.isValid());
        qunsetenv("DIALHOST_ASR_FAIL");
        SetOutputBox([this](const QString &text) { messages += text; });
        r.config.xfyunDefaultAppId = "5f3c2a1b";
        // A build folder of this process's own, removed afterwards.
        r.config.instanceIndex = int(getpid());
    }
    void TearDown() override
    {
        r.session.CloseRecordHandle();
        r.CloseAsrEngines();
        SetOutputBox({});
        if (!r.GrammarId().isEmpty())
            QDir(BuildFolder()).removeRecursively();
    }
    QString BuildFolder() const
    {
        return QString(PROGRAM_DIR "/msc/res/asr/GrmBuilld_%1").arg(r.config.instanceIndex);
    }

    // The recordings' texts, in order, for engine type -2 with the local profile.
    QStringList Classify(const std::vector<int16_t> &audio, bool localProfile)
    {
        QFile f(dir.filePath("call.pcm"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(80, '\0') + BytesOf(audio));
        f.close();
        r.config.localRemoveNoise = r.config.localSilenceSkip = localProfile;
        r.session.asrSourceFile = f.fileName();
        r.session.switches = {.saveFineRecord = true, .saveSplitFineRecord = true};
        r.InitAsrEngines();
        EXPECT_TRUE(r.session.OpenRecordHandle());
        r.PrepareLocalGrammar();
        EXPECT_EQ(r.GrammarId(), "call3");
        const QStringList results = FeedUntilEnd(r, 0);
        // As the test window ends a run: an utterance still open at the end of the
        // file is dropped, not continued by the next recording.
        r.session.CloseRecordHandle();
        r.CloseAsrEngines();
        return results;
    }

    QStringList Classified(const QStringList &results) { return QStringList(results).filter(QRegularExpression("\\S")); }

    QTemporaryDir dir;
    Recognizer r;
    QStringList messages;
};

struct Case {
    size_t row;        // of the announcement table
    bool localProfile; // the noise gate and silence skipping on
};

std::string CaseName(const Case &c)
{
    return std::string(AnnouncementTable()[c.row].category) + (c.localProfile ? "_gated" : "");
}

void PrintTo(const Case &c, std::ostream *out)
{
    *out << CaseName(c);
}

class EveryCategory : public LocalGrammar, public testing::WithParamInterface<Case> {};

} // namespace

// Every phrase of the category, the later ones too, spoken in a voice none of the
// references has, with noise 20 dB below it; one recording each.
TEST_P(EveryCategory, EveryPhraseIsRecognisedFromAnotherVoiceInNoise)
{
    const AnnouncementRow &row = AnnouncementTable()[GetParam().row];
    const QStringList phrases = row.phrases.split("|--|");
    for (int p = 0; p < phrases.size(); ++p) {
        const Voice &voice = kCallerVoices[(GetParam().row + size_t(p)) % std::size(kCallerVoices)];
        SCOPED_TRACE(phrases[p].toStdString() + " " + voice.name);
        const std::vector<int16_t> spoken = Speak(phrases[p], voice, dir.path());
        ASSERT_FALSE(spoken.empty());
        const QStringList results = Classify(Recording({spoken}, 20), GetParam().localProfile);
        EXPECT_EQ(Classified(results), QStringList{"da:" + QString(row.category)}) << results.join('|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Announcements, EveryCategory, testing::ValuesIn([] {
                             std::vector<Case> cases;
                             for (size_t row = 0; row < AnnouncementTable().size(); ++row)
                                 cases.push_back({row, row % 2 == 0});
                             return cases;
                         }()),
                         [](const testing::TestParamInfo<Case> &info) { return CaseName(info.param); });

TEST_F(LocalGrammar, SilenceAndOtherSpeechClassifyNothing)
{
    std::vector<std::vector<int16_t>> speech;
    int n = 0;
    for (const char *line : {"您好请问是张先生吗", "我们公司最近有一个优惠活动", "我现在不方便接电话", "请问您对我们的产品感兴趣吗",
                             "对不起我不需要", "明天下午三点可以吗"})
        speech.push_back(Speak(line, kCallerVoices[n++ % std::size(kCallerVoices)], dir.path()));
    EXPECT_TRUE(Classified(Classify(Recording(speech, 20), false)).isEmpty());
    EXPECT_TRUE(Classify(Recording({}, 0, 3000), false).filter("da:").isEmpty());
}

// A voice far from every reference voice (another synthesis of the formants):
// its announcements are as far from the references in any order as along them,
// which the comparison allows for; its other speech is near only frame by frame.
TEST_F(LocalGrammar, AVoiceFarFromTheReferencesIsHeardAndItsOtherSpeechIsNot)
{
    const Voice far{"cmn+travis", 170};
    for (const char *phrase : {"您拨打的号码是空号", "您拨打的电话已关机", "您的电话已停机"}) {
        SCOPED_TRACE(phrase);
        const QStringList results = Classify(Recording({Speak(phrase, far, dir.path())}, 30), false);
        EXPECT_EQ(Classified(results), QStringList{ClassifyAnnouncement(QString("input=") + phrase)}) << results.join('|').toStdString();
    }
    std::vector<std::vector<int16_t>> speech;
    for (const char *line : {"我手机号码没变", "我的电话快没电了", "这个号码是我同事的", "您拨打的是客服热线"})
        speech.push_back(Speak(line, far, dir.path()));
    EXPECT_TRUE(Classified(Classify(Recording(speech, 30), false)).isEmpty());
}

// The same kind of voice through talk in the background 15 dB below it (four
// near voices saying other things at once): the talk is no steady noise, and
// the far voice's phrases are still heard; its other speech in that talk is not.
TEST_F(LocalGrammar, AFarVoiceIsHeardThroughTalkInTheBackground)
{
    std::vector<std::vector<int16_t>> talkers;
    int n = 0;
    for (const char *line : {"今天的会议改到下午了", "你看见我的钥匙了吗", "我们晚上去吃火锅吧", "这个周末要加班"})
        talkers.push_back(Speak(line, kCallerVoices[n++ % std::size(kCallerVoices)], dir.path()));
    const Background talk = [&](size_t count, double rms) { return Talk(talkers, count, rms); };
    const Voice far{"cmn+david", 160};
    for (const char *phrase : {"您拨打的号码是空号", "您拨打的电话已关机", "您的手机号码已暂停服务"}) {
        SCOPED_TRACE(phrase);
        const QStringList results = Classify(Recording({Speak(phrase, far, dir.path())}, 15, 1000, talk), false);
        EXPECT_EQ(Classified(results), QStringList{ClassifyAnnouncement(QString("input=") + phrase)}) << results.join('|').toStdString();
    }
    std::vector<std::vector<int16_t>> speech;
    for (const char *line : {"我手机号码没变", "这个号码是我同事的", "您拨打的是客服热线"})
        speech.push_back(Speak(line, far, dir.path()));
    EXPECT_TRUE(Classified(Classify(Recording(speech, 15, 1000, talk), false)).isEmpty());
}

TEST_F(LocalGrammar, AnAnnouncementAfterTheCalleeSpokeIsTheOneClassified)
{
    const std::vector<int16_t> hello = Speak("喂你好哪位", kCallerVoices[0], dir.path());
    const std::vector<int16_t> busy = Speak("您拨打的电话正在通话中", kCallerVoices[1], dir.path());
    const QStringList results = Classify(Recording({hello, busy}, 0), false); // digital silence between them
    EXPECT_EQ(Classified(results), QStringList{"da:busy"});
    EXPECT_EQ(results.size(), 2);
    // The session log has the engine's own result before classification.
    QFile log(QDir(r.session.SessionFolder()).filePath("call-asr.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(FromAnsi(log.readAll()).contains(QRegularExpression("5;confidence=\\d+ grammar=call3 input=您拨打的电话正在通话中\r\n")));
}

// A short phrase's quiet syllables do not end the utterance early: one result, not
// two halves.
TEST_F(LocalGrammar, AShortPhraseIsOneUtterance)
{
    const std::vector<int16_t> busy = Speak("正在通话中", kCallerVoices[0], dir.path());
    const QStringList results = Classify(Recording({busy}, 0), false);
    EXPECT_EQ(Classified(results), QStringList{"da:busy"}) << results.join('|').toStdString();
}

// A tone from sox: the sum of the frequencies, seconds long, at an RMS of rms.
std::vector<int16_t> Tone(const QStringList &hz, double seconds, double rms)
{
    QStringList args = {"-n", "-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-", "synth",
                        QString::number(seconds)};
    for (const QString &f : hz)
        args << "sine" << f;
    args << "remix" << "-"; // the sines into one channel
    QByteArray raw;
    RunProgram("sox", args, &raw);
    std::vector<int16_t> tone = SamplesOf(raw);
    const double scale = Rms(tone) > 0 ? rms / Rms(tone) : 0;
    for (int16_t &s : tone)
        s = int16_t(std::clamp(s * scale, -32768.0, 32767.0));
    return tone;
}

std::vector<int16_t> Joined(const std::vector<std::vector<int16_t>> &pieces)
{
    std::vector<int16_t> out;
    for (const auto &p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<int16_t> Quiet(double seconds) { return std::vector<int16_t>(size_t(seconds * 8000)); }

// Words said with the phrase in one breath, before it, after it or both: the
// phrase is spotted inside the longer utterance.
struct Spoken {
    const char *name, *text, *category;
};

void PrintTo(const Spoken &s, std::ostream *out)
{
    *out << s.name;
}

class InsideALongerUtterance : public LocalGrammar, public testing::WithParamInterface<Spoken> {};

TEST_P(InsideALongerUtterance, ThePhraseIsFound)
{
    const std::vector<int16_t> said = Speak(GetParam().text, kCallerVoices[1], dir.path());
    ASSERT_FALSE(said.empty());
    const QStringList results = Classify(Recording({said}, 25), false);
    EXPECT_EQ(Classified(results), QStringList{"da:" + QString(GetParam().category)}) << results.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Announcements, InsideALongerUtterance,
                         testing::Values(Spoken{"WordsBefore", "对不起，您拨打的电话已关机", "shutdown"},
                                         Spoken{"WordsAfter", "您拨打的号码是空号，请稍后再拨", "empty"},
                                         Spoken{"WordsAround", "喂，您的电话已欠费请您续交话费，谢谢", "overdue"}),
                         [](const testing::TestParamInfo<Spoken> &info) { return std::string(info.param.name); });

// Tones before an announcement are not part of it, whether the line is digitally
// silent around them or carries a little dither; tones alone classify nothing.
TEST_F(LocalGrammar, TonesBeforeAnAnnouncementAreNotPartOfIt)
{
    const std::vector<int16_t> busy = Speak("您拨打的用户正在通话中", kCallerVoices[2], dir.path());
    ASSERT_FALSE(busy.empty());
    const double level = Rms(busy);
    const std::vector<int16_t> ringBack = Tone({"450"}, 1, level), beep = Tone({"950"}, 0.4, level);
    const auto dithered = [](std::vector<int16_t> samples) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(samples[i] + int((uint32_t(i) * 2654435761u) >> 30) - 1); // -1 to +2: the last bits only
        return samples;
    };
    const struct {
        const char *name;
        std::vector<int16_t> audio;
        QStringList expected;
    } cases[] = {
        {"ring-back, digital silence", Joined({ringBack, Quiet(2.5), busy, Quiet(1)}), {"da:busy"}},
        {"ring-back, dither", dithered(Joined({ringBack, Quiet(2.5), busy, Quiet(1)})), {"da:busy"}},
        {"ring-back twice in noise", Recording({Joined({ringBack, Quiet(1.5), ringBack, Quiet(1), busy})}, 20), {"da:busy"}},
        {"a beep 150 ms before", Joined({Quiet(1), beep, Quiet(0.15), busy, Quiet(1)}), {"da:busy"}},
        {"ring-back and busy tone alone", Recording({Joined({ringBack, Quiet(2), ringBack, Tone({"450"}, 0.35, level), Quiet(0.35),
                                                              Tone({"450"}, 0.35, level), Quiet(0.35)})}, 20),
         {}},
        {"DTMF alone", Joined({Tone({"697", "1209"}, 0.1, level), Quiet(0.1), Tone({"852", "1477"}, 0.1, level), Quiet(0.1),
                               Tone({"941", "1336"}, 0.1, level), Quiet(1)}),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList results = Classify(c.audio, false);
        EXPECT_EQ(Classified(results), c.expected) << results.join('|').toStdString();
    }
}

TEST_F(LocalGrammar, ABuildWithoutTheSpeechVoiceFailsAndIsReported)
{
    const QByteArray path = qgetenv("PATH"), kept = qgetenv("DIALHOST_ASR_REFERENCE_CACHE");
    qputenv("PATH", dir.path().toUtf8()); // no espeak-ng there
    qunsetenv("DIALHOST_ASR_REFERENCE_CACHE"); // nor recordings of an earlier build
    EXPECT_FALSE(r.BuildAnnouncementGrammar());
    qputenv("PATH", path);
    qputenv("DIALHOST_ASR_REFERENCE_CACHE", kept);
    EXPECT_TRUE(r.GrammarId().isEmpty());
    EXPECT_TRUE(messages.join("").contains("讯飞离线语法构建失败，错误代码:23301"));
    QDir(BuildFolder()).removeRecursively();
}

TEST(GrammarText, EveryPhraseIsAnAlternativeOfItsCategorysRule)
{
    const std::vector<asrengine::GrammarPhrase> phrases =
        asrengine::GrammarPhrases(asrengine::ToGbk(AnnouncementGrammar().toStdString()));
    const auto map = PhraseMap();
    ASSERT_EQ(phrases.size(), map.size());
    for (size_t i = 0; i < phrases.size(); ++i) {
        EXPECT_EQ(asrengine::FromGbk(phrases[i].text), map[i].first.toStdString());
        EXPECT_EQ(phrases[i].rule, map[i].second.toStdString());
        // What the engine returns for it classifies to its own category.
        EXPECT_EQ(ClassifyAnnouncement("confidence=60 grammar=call3 input=" + map[i].first), "da:" + map[i].second);
    }
    EXPECT_EQ(asrengine::GrammarName(AnnouncementGrammar().toStdString()), "call3");
}

// The accuracy figures of docs/asr.md (measurements, not part of the suite): every
// phrase of every category in five caller voices at several noise levels, and other
// speech in the same voices and noise, where the right answer is no classification.
// The first set is the one the recogniser's thresholds were chosen on; the second
// has voices, speeds and sentences it never saw. Run with
// asr_tests --gtest_also_run_disabled_tests --gtest_filter='*Accuracy*'.
class Accuracy : public LocalGrammar {
protected:
    void Measure(const std::vector<Voice> &voices, const std::vector<double> &noises, const QStringList &others)
    {
        printf("%-12s", "category");
        for (double snr : noises)
            printf(" %9s", snr > 0 ? qPrintable(QString("SNR %1dB").arg(snr)) : "clean");
        printf("\n");
        std::map<QString, std::vector<int16_t>> spoken; // text and voice: said once, heard at every noise level
        const auto say = [&](const QString &text, const Voice &voice) -> const std::vector<int16_t> & {
            auto &samples = spoken[text + voice.name];
            if (samples.empty())
                samples = Speak(text, voice, dir.path());
            return samples;
        };
        const auto row = [&](const QString &label, const QStringList &texts, const QString &expected) {
            printf("%-12s", qPrintable(label));
            for (double snr : noises) {
                int right = 0, total = 0;
                for (const Voice &voice : voices) {
                    for (const QString &text : texts) {
                        const QStringList found = Classified(Classify(Recording({say(text, voice)}, snr), false));
                        const bool ok = expected.isEmpty() ? found.isEmpty() : found == QStringList{expected};
                        right += ok;
                        ++total;
                        if (!ok)
                            fprintf(stderr, "wrong: %s %s %g dB: %s\n", qPrintable(text), voice.name, snr, qPrintable(found.join('|')));
                    }
                }
                printf(" %4d/%-4d", right, total);
            }
            printf("\n");
            fflush(stdout);
        };
        for (const AnnouncementRow &r : AnnouncementTable())
            row(r.category, r.phrases.split("|--|"), "da:" + QString(r.category));
        row("(other)", others, "");
    }
};

TEST_F(Accuracy, DISABLED_AccuracyOverVoicesAndNoise)
{
    Measure({{"cmn+f2", 170}, {"cmn+f3", 130}, {"cmn+m3", 190}, {"cmn+f5", 150}, {"cmn+m1", 210}}, {0, 25, 20, 15},
            {"您好请问是张先生吗", "我们公司最近有一个优惠活动", "我现在不方便接电话", "请问您对我们的产品感兴趣吗", "对不起我不需要",
             "明天下午三点可以吗", "喂你好哪位"});
}

TEST_F(Accuracy, DISABLED_AccuracyOnUnseenVoicesAndSentences)
{
    Measure({{"cmn+m2", 160}, {"cmn+m4", 145}, {"cmn+m6", 200}, {"cmn+Linda", 175}, {"cmn+Annie", 135}}, {0, 20, 15, 10},
            {"我的手机号码换了", "您好我正在开会", "请问你们是哪家公司", "号码我记下来了", "我现在没空以后再说吧", "这个电话是谁给你的",
             "好的谢谢再见"});
}
