/*
 * Builds the recordings of one part in two stages: speech is first synthesised by espeak-ng and
 * sox child processes on several threads, then a single thread turns it into recordings. Build
 * queues texts and voices with a Builder, renders them into a map, and looks them up again to be
 * scaled, surrounded and coded in InCondition; tones, music and noise are computed here. Sound
 * stays in doubles as a Signal until Quantise makes 16-bit samples, so mixing and filtering
 * neither clip nor round. A running number n picks levels and seeds, so the order of the
 * recordings matters and the thread count does not.
 */
#include "evalset.h"

#include "announcements.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

namespace evalset {

namespace {

// The sox arguments in Speak and Gsm spell this rate out as "8000", so they must change together
// with it.
constexpr int kRate = 8000;

// Passed to espeak-ng as -v, -s and -p. The three fields also go into the cache file name and the
// map key, so changing one renders the speech anew.
struct Voice {
    const char *name;
    int speed; // words a minute
    int pitch; // 0..99
};

// The references are spoken by cmn, cmn+f1 and cmn+f4: no part uses them.
const std::vector<Voice> kTuningVoices = {{"cmn+f2", 170, 50},    {"cmn+f3", 130, 45},   {"cmn+m3", 190, 55},
                                          {"cmn+f5", 150, 60},    {"cmn+m1", 210, 40},   {"cmn+david", 160, 50},
                                          {"cmn+zac", 150, 50},   {"cmn+travis", 170, 45}, {"cmn+grandpa", 140, 50},
                                          {"cmn+Gene", 185, 55}};
// Shares no voice with the tuning list; a voice in both would let thresholds be chosen on sound
// that the held-out part is meant to test.
const std::vector<Voice> kHeldOutVoices = {{"cmn+m2", 160, 50},    {"cmn+m4", 145, 40},    {"cmn+m6", 200, 60},
                                           {"cmn+linda", 175, 55}, {"cmn+Annie", 135, 65}, {"cmn+m5", 185, 35},
                                           {"cmn+m8", 150, 50},    {"cmn+Michael", 165, 45}, {"cmn+aunty", 140, 55},
                                           {"cmn+max", 195, 50}};

// What callees and agents say; some share words with the announcements.
const std::vector<const char *> kTuningSentences = {
    "您好请问是张先生吗", "我们公司最近有一个优惠活动", "我现在不方便接电话", "请问您对我们的产品感兴趣吗", "对不起我不需要",
    "明天下午三点可以吗", "喂你好哪位", "我在开车等会儿再说", "你们怎么知道我的电话", "好的我考虑一下",
    "我已经有了不需要了", "请你把资料发给我", "这个号码是我同事的", "他现在不在你晚点再打", "我正在吃饭呢",
    "你说的那个服务多少钱", "不好意思我听不清楚", "可以加我的微信吗", "我的电话快没电了", "你们是哪里的公司",
    "以后不要再给我打电话了", "请问有什么事吗", "我下周再联系你吧", "这个价格有点贵", "我要跟家里人商量一下",
    "您拨打的是客服热线", "号码你再说一遍", "我手机号码没变", "喂喂能听到吗", "谢谢你再见"};
// Adding or removing a sentence moves the ones after it to another condition, level and seed,
// because Build deals these out by running counters.
const std::vector<const char *> kHeldOutSentences = {
    "我的手机号码换了", "您好我正在开会", "请问你们是哪家公司", "号码我记下来了", "我现在没空以后再说吧",
    "这个电话是谁给你的", "好的谢谢再见", "你打错了这里没有这个人", "我正在通话中你等一下", "电话费我已经交过了",
    "我的电话欠费停机了一天", "请直接说重点", "需要我加你好友吗", "外地的号码要加零吗", "我刚才关机了没接到",
    "你好这里是物业中心", "明天上午我有空", "你们的活动什么时候结束", "我对这个不感兴趣", "能不能便宜一点",
    "我已经买过了谢谢", "我在外地出差", "请稍后我查一下", "这个手机是我儿子的", "你把号码发短信给我",
    "我考虑好了再打给你", "信号不好我听不见", "今天天气真不错", "先这样吧我挂了", "麻烦你再说慢一点",
    "您的快递到了请下楼取", "我现在在地铁上", "周末我都在家", "那个优惠还有吗", "我没有办过这个业务",
    "请问您贵姓", "我们下次再聊", "你稍等我叫他接电话", "我这边有点吵", "没问题就这么定了",
    "你们的地址在哪里", "我晚上八点以后有时间"};
// Speech for babble: several of these at once, none an announcement.
const std::vector<const char *> kBabbleSentences = {"今天的会议改到下午了", "你看见我的钥匙了吗", "我们晚上去吃火锅吧",
                                                   "这个周末要加班", "孩子放学了没有", "路上堵车很厉害"};

// Build joins these words to a phrase twice, once to ask for the speech and once to look it up,
// and both texts must be identical. The condition names below repeat the words by hand.
const char *const kBefore = "对不起，";
const char *const kHoldsPhrase = "speech holding a phrase";
const char *const kAfter = "，请稍后再拨";

// The position in this list is the case number in InCondition, and speechConditions in Build picks
// from the same numbers. A reordering or insertion must be made in all three places.
const std::vector<std::string> kConditions = {
    "clean, with a little dither", "telephone band 300-3400 Hz", "A-law", "pink noise at 15 dB SNR", "babble at 15 dB SNR",
    "ring-back before it, then digital silence", "words before it (对不起，...)", "words after it (...，请稍后再拨)",
    "a beep 150 ms before it", "realistic: ring-back, noise, band, A-law, said twice", "GSM"};

using Samples = std::vector<int16_t>;
using Signal = std::vector<double>;

// --- speech ---------------------------------------------------------------

bool Run(const QString &program, const QStringList &args)
{
    // False when the program cannot be started, runs longer than 60 s, crashes or returns a code
    // other than 0. A process still running at the time limit is killed when p is destroyed.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Headerless 16-bit samples in the machine's byte order. A file that cannot be opened gives an
// empty result, and an odd last byte is dropped.
Samples ReadRaw(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    Samples s(size_t(bytes.size()) / 2);
    memcpy(s.data(), bytes.constData(), s.size() * 2);
    return s;
}

// text in voice at 8 kHz, kept in folder as HASH.raw.
Samples Speak(const std::string &text, const Voice &voice, const QString &folder)
{
    // The key covers text, voice, speed and pitch but not the commands below: after a change to
    // their arguments, files already in the folder are still used until it is emptied.
    const QString key = QCryptographicHash::hash(QString("%1|%2|%3|%4").arg(QString::fromStdString(text), voice.name).arg(voice.speed).arg(voice.pitch).toUtf8(),
                                                 QCryptographicHash::Sha1)
                            .toHex()
                            .left(20);
    const QString raw = folder + "/" + key + ".raw";
    if (QFile::exists(raw))
        return ReadRaw(raw);
    // The temporary names contain the key, so threads rendering different speeches never write to
    // the same file.
    const QString wav = folder + "/" + key + ".tmp.wav", part = raw + ".part";
    if (!Run("espeak-ng", {"-v", voice.name, "-s", QString::number(voice.speed), "-p", QString::number(voice.pitch), "-w", wav,
                           QString::fromStdString(text)}) ||
        !Run("sox", {wav, "-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", part}))
        return {};
    // The finished file gets its final name only here. A run broken off earlier leaves no
    // HASH.raw, so the next one renders that speech again instead of reading half of it.
    QFile::remove(wav);
    QFile::rename(part, raw);
    return ReadRaw(raw);
}

// --- signals ----------------------------------------------------------------

Signal ToSignal(const Samples &s) { return Signal(s.begin(), s.end()); }

double Rms(const Signal &s)
{
    double sum = 0;
    for (double x : s)
        sum += x * x;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// Scaled to an RMS of dbfs below full scale.
Signal AtLevel(Signal s, double dbfs)
{
    // Full scale is 32768, so -20 dBFS asks for an RMS of 3276.8. Silence has an RMS of 0 and is
    // multiplied by 0, which avoids the division.
    const double rms = Rms(s), want = 32768 * std::pow(10, dbfs / 20);
    for (double &x : s)
        x *= rms > 0 ? want / rms : 0;
    return s;
}

Signal Zeros(double seconds) { return Signal(size_t(seconds * kRate)); }

void Append(Signal &to, const Signal &from) { to.insert(to.end(), from.begin(), from.end()); }

// Tones: the sum of the frequencies at dbfs, on for on seconds and off for off,
// for seconds in all (off parts digital silence).
Signal Tone(std::initializer_list<double> hz, double dbfs, double on, double off, double seconds)
{
    Signal s(size_t(seconds * kRate));
    // A sine's peak is the root of 2 times its RMS. Dividing by the number of frequencies keeps
    // the peak of the sum within that of a single tone, so two tones together have an RMS 3 dB
    // below dbfs.
    const double amplitude = 32768 * std::pow(10, dbfs / 20) * std::sqrt(2.0) / double(hz.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // With off at 0 the phase stays below on, which gives an unbroken tone; on + off must be
        // above 0.
        const double t = double(i) / kRate, phase = std::fmod(t, on + off);
        if (phase >= on)
            continue;
        for (double f : hz)
            s[i] += amplitude * std::sin(2 * std::numbers::pi * f * t);
    }
    return s;
}

Signal RingBack(double dbfs, double on = 1, double off = 2.5) { return Tone({450}, dbfs, on, off, on + off); }

// Pink noise (Paul Kellet's filter of white noise) at an RMS of rms.
Signal Pink(size_t count, double rms, uint32_t seed)
{
    // The seed fixes the noise for one standard library, but normal_distribution may give other
    // numbers with another.
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    Signal s(count);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (double &x : s) {
        const double w = white(random);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        // b6 still holds the share of the previous white sample here, so it must be updated after
        // x is computed.
        x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }
    const double r = Rms(s);
    for (double &x : s)
        x *= rms / r;
    return s;
}

// Mixes noise (looped) at snrDb below the speech's RMS into all of s.
void MixAt(Signal &s, const Signal &noise, double speechRms, double snrDb)
{
    // Dividing by the noise's own RMS cancels its level, so callers may pass noise at any
    // loudness. At 15 dB the noise ends up at 0.178 of speechRms. That is a parameter because s
    // usually contains silence too, which would pull its own RMS down. The noise must hold at
    // least one sample for the looping index.
    const double scale = speechRms * std::pow(10, -snrDb / 20) / std::max(Rms(noise), 1e-9);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] += noise[i % noise.size()] * scale;
}

// A biquad of the RBJ cookbook.
struct Biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad Pass(double hz, bool high)
    {
        // The root of 0.5 is the Q of a second-order Butterworth filter, 3 dB down at hz; Band
        // runs two of each kind in series, so its edges are 6 dB down.
        const double w = 2 * std::numbers::pi * hz / kRate, alpha = std::sin(w) / (2 * std::sqrt(0.5)), c = std::cos(w);
        const double a0 = 1 + alpha;
        const double b = high ? (1 + c) / 2 : (1 - c) / 2;
        return {b / a0, (high ? -(1 + c) : 1 - c) / a0, b / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be moved on before the newer one overwrites it. This memory is why
        // Band makes new filters for each signal.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The telephone band: 300-3400 Hz, fourth order each side.
void Band(Signal &s)
{
    Biquad filters[] = {Biquad::Pass(300, true), Biquad::Pass(300, true), Biquad::Pass(3400, false), Biquad::Pass(3400, false)};
    for (double &x : s)
        for (Biquad &f : filters)
            x = f(x);
}

// G.711 A-law, there and back.
int16_t ALawRoundTrip(int16_t sample)
{
    // Traced for 1000: pcm is 125, which passes the limits 31 and 63 but not 127, so the segment
    // is 2 and the mantissa (125 >> 2) & 15 = 15. Decoding gives 15 * 16 + 8 = 248, then (248 +
    // 256) << 1 = 1008.
    int pcm = sample >> 3; // 13 bits
    const int sign = pcm < 0 ? 0 : 0x80;
    // Maps -1 to 0 and -4096 to 4095, so both signs share the range 0 to 4095 and the segment
    // never exceeds 7.
    if (pcm < 0)
        pcm = -pcm - 1;
    int segment = 0;
    for (int limit = 0x1F; pcm > limit && segment < 7; limit = (limit << 1) | 1)
        ++segment;
    const int mantissa = segment == 0 ? (pcm >> 1) & 0x0F : (pcm >> segment) & 0x0F;
    const int code = (sign | (segment << 4) | mantissa) ^ 0x55;
    // decode
    const int c = code ^ 0x55;
    const int seg = (c & 0x70) >> 4;
    int value = ((c & 0x0F) << 4) + 8;
    if (seg)
        value = (value + 0x100) << (seg - 1);
    // There is no code for zero: an input of 0 comes back as 8 and -1 as -8, so silence put
    // through A-law is not digital silence.
    return int16_t((c & 0x80) ? value : -value);
}

Samples Quantise(const Signal &s, bool dither, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    Samples out(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Two uniform values add up to triangular dither of at most one step either way. Without
        // dither, zeros stay exactly zero, which the digital silence after the ring-back relies
        // on.
        const double d = dither ? uniform(random) + uniform(random) : 0;
        out[i] = int16_t(std::clamp(std::lround(s[i] + d), -32768L, 32767L));
    }
    return out;
}

Samples ALaw(Samples s)
{
    for (int16_t &x : s)
        x = ALawRoundTrip(x);
    return s;
}

// Through sox's GSM 06.10 codec and back; empty when sox cannot.
Samples Gsm(const Samples &s, const QString &folder, int id)
{
    // The id keeps the temporary files of different recordings apart; sox recognises the coded
    // file by its .gsm ending, while the raw ones need their format spelled out.
    const QString in = folder + QString("/gsm-%1.raw").arg(id), coded = folder + QString("/gsm-%1.gsm").arg(id),
                  out = folder + QString("/gsm-%1.out.raw").arg(id);
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(reinterpret_cast<const char *>(s.data()), qint64(s.size() * 2));
    f.close();
    const QStringList raw = {"-t", "raw", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer"};
    Samples result;
    if (Run("sox", raw + QStringList{in, coded}) && Run("sox", QStringList{coded} + raw + QStringList{out}))
        result = ReadRaw(out);
    QFile::remove(in), QFile::remove(coded), QFile::remove(out);
    return result;
}

// Music: a melody of plucked notes with harmonics, random but repeatable.
Signal Music(uint32_t seed, double seconds)
{
    std::mt19937 random(seed);
    Signal s(size_t(seconds * kRate));
    const double noteSeconds = 0.15 + 0.1 * (seed % 4);
    for (double start = 0; start < seconds; start += noteSeconds) {
        // One of 24 semitones from 220 Hz up, at most about 831 Hz, so even the fourth harmonic at
        // about 3322 Hz stays below half the sampling rate.
        const double base = 220 * std::pow(2, double(random() % 24) / 12);
        // Each note lasts half as long again as the step to the next one, so neighbours overlap.
        const size_t from = size_t(start * kRate), length = size_t(noteSeconds * 1.5 * kRate);
        for (size_t i = 0; i < length && from + i < s.size(); ++i) {
            const double t = double(i) / kRate, envelope = std::exp(-t * 6);
            for (int h = 1; h <= 4; ++h)
                s[from + i] += envelope / h * std::sin(2 * std::numbers::pi * base * h * t);
        }
    }
    return s;
}

// --- the set ------------------------------------------------------------------

struct Speech {
    std::string text;
    Voice voice;
};

// Used in a fixed order: Need for each speech, one Render, then Spoken and Babble, which only look
// up what was rendered.
class Builder {
public:
    Builder(const std::string &part, const QString &folder) : heldOut_(part == "heldout"), folder_(folder) {}

    const std::vector<Voice> &Voices() const { return heldOut_ ? kHeldOutVoices : kTuningVoices; }
    const std::vector<const char *> &Sentences() const { return heldOut_ ? kHeldOutSentences : kTuningSentences; }

    void Need(const std::string &text, const Voice &voice) { wanted_.push_back({text, voice}); }

    // Renders every speech asked for, threads at once.
    void Render(int threads)
    {
        std::atomic<size_t> next = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < std::max(1, threads); ++t) {
            workers.emplace_back([&] {
                // The counter hands each index to one thread. Speak runs outside the lock so that
                // the child processes work side by side; only storing the result is serialised. A
                // speech that could not be rendered is stored as an empty signal.
                for (size_t i; (i = next++) < wanted_.size();) {
                    Samples s = Speak(wanted_[i].text, wanted_[i].voice, folder_);
                    std::lock_guard<std::mutex> hold(mutex_);
                    spoken_[Key(wanted_[i].text, wanted_[i].voice)] = ToSignal(s);
                }
            });
        }
        for (std::thread &w : workers)
            w.join();
    }

    // A text and voice never asked for yields an empty signal, not an error. It takes no lock, so
    // it must not run during Render; the reference stays valid because map entries do not move.
    const Signal &Spoken(const std::string &text, const Voice &voice) { return spoken_[Key(text, voice)]; }

    Signal Babble(uint32_t seed)
    {
        Signal mix;
        for (size_t k = 0; k < 4; ++k) {
            // The seed counts only modulo the numbers of voices and sentences: with 10 and 6 of
            // them, seeds 30 apart give the same babble.
            const Voice &voice = Voices()[(seed + k) % Voices().size()];
            Signal one;
            for (size_t n = 0; n < kBabbleSentences.size(); ++n)
                Append(one, Spoken(kBabbleSentences[(seed + k + n) % kBabbleSentences.size()], voice));
            one = AtLevel(one, -30);
            // each talker starts elsewhere
            std::rotate(one.begin(), one.begin() + long((one.size() / 4) * k), one.end());
            if (mix.size() < one.size())
                mix.resize(one.size());
            for (size_t i = 0; i < one.size(); ++i)
                mix[i] += one[i];
        }
        return mix;
    }

    const QString &Folder() const { return folder_; }

private:
    // Need and Spoken meet through this key, so whatever changes the sound of a speech belongs in
    // it, as in the hash of Speak.
    static std::string Key(const std::string &text, const Voice &v)
    {
        return text + "|" + v.name + "|" + std::to_string(v.speed) + "|" + std::to_string(v.pitch);
    }
    bool heldOut_;
    QString folder_;
    std::vector<Speech> wanted_;
    std::mutex mutex_;
    std::map<std::string, Signal> spoken_;
};

// The speech level of a recording: -28 to -16 dBFS, varying with n.
double LevelOf(uint32_t n) { return -28 + double((n * 7) % 13); }

// An utterance (already at its level) in a condition: the whole recording.
Samples InCondition(size_t condition, const Signal &speech, const Signal &before, const Signal &after, Builder &b, uint32_t n)
{
    // Measured on the speech alone, before padding, so that noise, ring-back and beep follow its
    // loudness. The lower bound on the next line keeps the logarithm finite for an empty speech.
    const double level = Rms(speech);
    const double dbfs = 20 * std::log10(std::max(level, 1e-9) / 32768);
    Signal s;
    // The second of silence at the end gives the engine's end-pointer room to close the utterance,
    // since the bench drops one that is still open when the file ends.
    const auto padded = [&](const Signal &u) {
        Signal p = Zeros(1);
        Append(p, u);
        Append(p, Zeros(1));
        return p;
    };
    switch (condition) {
    case 0: // clean, dither
        return Quantise(padded(speech), true, n);
    case 1: // telephone band
        s = padded(speech);
        Band(s);
        return Quantise(s, true, n);
    case 2: // A-law
        return ALaw(Quantise(padded(speech), true, n));
    case 3: // pink noise
        s = padded(speech);
        MixAt(s, Pink(s.size(), 1000, n), level, 15);
        return Quantise(s, false, n);
    case 4: // babble
        s = padded(speech);
        MixAt(s, b.Babble(n), level, 15);
        return Quantise(s, false, n);
    case 5: // ring-back, digital silence
        s = RingBack(dbfs - 2);
        Append(s, speech);
        Append(s, Zeros(1));
        return Quantise(s, false, n);
    case 6: // words before
        return Quantise(padded(before), true, n);
    case 7: // words after
        return Quantise(padded(after), true, n);
    case 8: { // a beep 150 ms before
        s = Zeros(1);
        Append(s, Tone({950}, dbfs, 0.4, 0, 0.4));
        Append(s, Zeros(0.15));
        Append(s, speech);
        Append(s, Zeros(1));
        return Quantise(s, true, n);
    }
    case 9: { // realistic
        // Noise goes in before the band filter so that it is limited like the speech, and A-law
        // comes last because it codes finished samples. The speech follows two rings and is
        // repeated after 0.8 s.
        s = RingBack(dbfs - 4, 1, 1.5);
        Append(s, RingBack(dbfs - 4, 1, 1));
        Append(s, speech);
        Append(s, Zeros(0.8));
        Append(s, speech);
        Append(s, Zeros(1));
        MixAt(s, Pink(s.size(), 1000, n + 1), level, 20);
        Band(s);
        return ALaw(Quantise(s, false, n));
    }
    case 10: // GSM
        return Gsm(Quantise(padded(speech), true, n), b.Folder(), int(n));
    }
    return {};
}

} // namespace

const std::vector<std::string> &AnnouncementConditions() { return kConditions; }

std::vector<Recording> Build(const std::string &part, const std::string &cacheFolder, int threads)
{
    // Speech must be asked for before Render and fetched after it, so the loops below name each
    // text that the later ones look up. The babble sentences are needed in every voice because
    // Babble walks through the part's voices.
    const QString folder = QString::fromStdString(cacheFolder);
    QDir().mkpath(folder);
    Builder b(part, folder);
    struct Phrase {
        std::string text, category;
    };
    std::vector<Phrase> phrases;
    for (const auto &[text, category] : PhraseMap())
        phrases.push_back({text.toStdString(), category.toStdString()});
    for (const Voice &v : b.Voices()) {
        for (const Phrase &p : phrases) {
            b.Need(p.text, v);
            b.Need(kBefore + p.text, v);
            b.Need(p.text + kAfter, v);
        }
        for (const char *s : b.Sentences())
            b.Need(s, v);
        for (const char *s : kBabbleSentences)
            b.Need(s, v);
    }
    b.Render(threads);

    std::vector<Recording> out;
    uint32_t n = 1;
    for (size_t c = 0; c < kConditions.size(); ++c) {
        for (const Voice &v : b.Voices()) {
            for (const Phrase &p : phrases) {
                // 7 and 13 share no factor, so 13 recordings in a row take 13 different levels: n
                // = 1 gives -21 dBFS, n = 2 gives -27. The three forms of a phrase share one
                // level.
                const double level = LevelOf(n);
                const Signal speech = AtLevel(b.Spoken(p.text, v), level);
                const Signal before = AtLevel(b.Spoken(kBefore + p.text, v), level);
                const Signal after = AtLevel(b.Spoken(p.text + kAfter, v), level);
                out.push_back({kConditions[c], p.category, p.text + " " + v.name, InCondition(c, speech, before, after, b, n)});
                ++n;
            }
        }
    }
    // Without an announcement: every sentence in every voice, each in one of the
    // conditions in turn (the words around a phrase aside).
    const size_t speechConditions[] = {0, 1, 2, 3, 4, 5, 8, 9, 10};
    // Runs on across the voices, so a sentence changes condition from voice to voice: with 30
    // sentences and 9 conditions the second voice starts at 30 % 9 = 3, pink noise, where the
    // first started clean.
    size_t turn = 0;
    for (const Voice &v : b.Voices()) {
        for (const char *sentence : b.Sentences()) {
            const size_t c = speechConditions[turn++ % std::size(speechConditions)];
            const Signal speech = AtLevel(b.Spoken(sentence, v), LevelOf(n));
            // The written sentence is classified by the same function that the bench applies to
            // the engine's results. After "da:" comes the category, which goes into byRule while
            // expected stays empty.
            const QString byRule = ClassifyAnnouncement(QString("input=") + sentence);
            const bool holdsPhrase = byRule.startsWith("da:");
            out.push_back({holdsPhrase ? kHoldsPhrase : "other speech", "", std::string(sentence) + " " + v.name + " (" + kConditions[c] + ")",
                           InCondition(c, speech, speech, speech, b, n), holdsPhrase ? byRule.mid(3).toStdString() : ""});
            ++n;
        }
    }
    // Takes the next n for its seeds and always dithers. The RMS is that of the whole signal,
    // pauses included, and its floor of 30 keeps the added noise from vanishing under a nearly
    // silent one.
    const auto add = [&](const std::string &kind, const std::string &label, const Signal &s, bool noise) {
        Signal x = s;
        if (noise)
            MixAt(x, Pink(x.size(), 1000, n), std::max(Rms(x), 30.0), 20);
        out.push_back({kind, "", label, Quantise(x, true, n)});
        ++n;
    };
    // Sets the held-out sounds apart from the tuning ones: other seeds for music and noise, tones
    // 1 dB louder, and beeps 100 Hz higher, at 500, 650 and so on instead of 400, 550.
    const uint32_t salt = part == "heldout" ? 1000 : 0;
    for (int k = 0; k < 8; ++k) {
        const double dbfs = -30 + 2 * k + (salt ? 1 : 0);
        Signal ring;
        for (int r = 0; r < 3; ++r)
            Append(ring, RingBack(dbfs, 1, 2));
        add("tones", "ring-back", ring, k % 2);
        add("tones", "busy tone", Tone({450}, dbfs, 0.35, 0.35, 4), k % 2);
        add("tones", "congestion tone", Tone({450}, dbfs, 0.7, 0.7, 4), k % 2);
        add("tones", "beep", Tone({400.0 + 150 * k + salt / 10.0}, dbfs, 0.3, 0.7, 3), k % 2);
        add("tones", "special information tones", [&] {
            Signal sit;
            for (double f : {913.8, 1370.6, 1776.7})
                Append(sit, Tone({f}, dbfs, 0.33, 0, 0.33));
            Append(sit, Zeros(1));
            return sit;
        }(), k % 2);
        Signal dtmf = Zeros(0.5);
        static const double low[] = {697, 770, 852, 941}, high[] = {1209, 1336, 1477};
        for (int d = 0; d < 11; ++d) {
            // Stepping 3 through four rows and 1 through three columns gives 11 different keys; k
            // = 0 starts with 697 + 1209, 941 + 1336 and 852 + 1477 Hz.
            Append(dtmf, Tone({low[(k + d * 3) % 4], high[(k * 2 + d) % 3]}, dbfs, 0.1, 0, 0.1));
            Append(dtmf, Zeros(0.08));
        }
        add("tones", "DTMF", dtmf, k % 2);
    }
    for (int k = 0; k < 30; ++k)
        add("music", "music " + std::to_string(k), AtLevel(Music(uint32_t(k) + salt, 6), -26 + k % 10), k % 3 == 0);
    for (int k = 0; k < 10; ++k) {
        add("noise", "pink noise", AtLevel(Pink(5 * kRate, 1, uint32_t(k) + salt), -50 + 3 * k), false);
        add("noise", "babble", AtLevel(b.Babble(uint32_t(k) + salt), -40 + 2 * k), false);
    }
    for (int k = 0; k < 5; ++k) {
        // Stored directly because add would dither it; the recording after it is the same silence
        // with that dither.
        out.push_back({"silence", "", "digital silence", Samples(size_t(3 * kRate))});
        add("silence", "dither", Zeros(3), false);
    }
    return out;
}

} // namespace evalset
