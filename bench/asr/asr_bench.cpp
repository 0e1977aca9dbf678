// asr_bench - the announcement recogniser over the evaluation set (evalset.h):
//   asr_bench [--part tuning|heldout|all] [--threads N] [--cache FOLDER] [--misses] [--only TEXT] [--dump FILE]
// Each recording is fed to the local grammar engine as the test window feeds it
// (200 ms blocks oversampled to 16 kHz, an utterance ended where the engine's
// end-pointer ends it, one left open at the end of the file dropped), and each
// result classified. An announcement is found when some result names its
// category and none names another; a recording without one is a false positive
// when any result names a category; speech that holds a phrase word for word
// is right when classified as that phrase's category, as the rule says. Prints,
// per part, the found share of every condition and category and the false
// positives of every kind of other sound.
#include "announcements.h"
#include "evalset.h"
#include "grammar.h"
#include "grammarsession.h"
#include "pcm.h"
#include "transcript.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {

struct Options {
    std::vector<std::string> parts = {"tuning", "heldout"};
    int threads = int(std::max(1u, std::thread::hardware_concurrency() / 2));
    std::string cache;
    bool misses = false;
    std::string only; // recordings whose label or condition holds this, when given
    std::string dump; // a file for one line per utterance: how it compared
};

struct Utterance {
    std::string heard; // the classification, empty when none
    asrengine::Match match;
};

// The categories the results of one recording name, in order (a result that
// names none, but is not empty, is kept as it is).
std::vector<Utterance> Heard(const std::shared_ptr<const asrengine::Grammar> &grammar, const std::vector<int16_t> &samples)
{
    std::vector<Utterance> found;
    constexpr size_t kBlock = 1600; // 200 ms at 8 kHz
    std::unique_ptr<asrengine::GrammarSession> session;
    for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        const bool first = !session;
        if (first)
            session = std::make_unique<asrengine::GrammarSession>(grammar, 16000, 300);
        const std::vector<int16_t> up = OverSample16k(std::span(samples.data() + at, kBlock));
        int ep = 0, rec = 0;
        session->Write(up.data(), up.size(), first ? 1 : 2, ep, rec);
        if (ep != 3)
            continue;
        session->Write(nullptr, 0, 4, ep, rec);
        int status = 0;
        const QString text = ClassifyAnnouncement(QString::fromStdString(asrengine::FromGbk(session->Fetch(status))));
        found.push_back({text.startsWith("da:") ? text.mid(3).toStdString() : text.toStdString(), session->Compared()});
        session.reset();
    }
    return found;
}

bool Parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--part" && value) {
            const std::string part = argv[++i];
            o.parts = part == "all" ? std::vector<std::string>{"tuning", "heldout"} : std::vector<std::string>{part};
            if (part != "all" && part != "tuning" && part != "heldout")
                return false;
        } else if (arg == "--threads" && value) {
            o.threads = std::max(1, atoi(argv[++i]));
        } else if (arg == "--cache" && value) {
            o.cache = argv[++i];
        } else if (arg == "--only" && value) {
            o.only = argv[++i];
        } else if (arg == "--dump" && value) {
            o.dump = argv[++i];
        } else if (arg == "--misses") {
            o.misses = true;
        } else {
            return false;
        }
    }
    return true;
}

struct Tally {
    int right = 0, total = 0;
    void Add(bool ok) { right += ok, ++total; }
    std::string Share() const
    {
        char text[64];
        snprintf(text, sizeof text, "%d/%d (%.0f %%)", right, total, total ? 100.0 * right / total : 0.0);
        return text;
    }
};

void Measure(const std::string &part, const Options &o, const std::shared_ptr<const asrengine::Grammar> &grammar)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<evalset::Recording> set = evalset::Build(part, o.cache + "/speech", o.threads);
    if (!o.only.empty())
        std::erase_if(set, [&](const evalset::Recording &r) {
            return (r.label + " " + r.condition).find(o.only) == std::string::npos;
        });
    const auto built = std::chrono::steady_clock::now();
    std::vector<std::vector<Utterance>> heard(set.size());
    std::atomic<size_t> next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < o.threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < set.size();)
                heard[i] = Heard(grammar, set[i].samples);
        });
    }
    for (std::thread &w : workers)
        w.join();
    const auto done = std::chrono::steady_clock::now();

    FILE *dump = o.dump.empty() ? nullptr : fopen(o.dump.c_str(), "a");
    std::map<std::string, Tally> byCondition, byCategory, byKind;
    Tally announcements, others, byRule;
    double audioSeconds = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        const evalset::Recording &r = set[i];
        audioSeconds += double(r.samples.size()) / 8000;
        std::vector<std::string> named;
        for (const Utterance &u : heard[i]) {
            if (!u.heard.empty())
                named.push_back(u.heard);
            if (dump) {
                const asrengine::Match &m = u.match;
                const asrengine::Reference *best = m.best >= 0 ? &grammar->references[size_t(m.best)] : nullptr;
                fprintf(dump, "%s\t%s\t%s\t%s\t%s\t%zu\t%.3f\t%.3f\t%d\n", part.c_str(), r.expected.c_str(), r.condition.c_str(),
                        r.label.c_str(), best ? asrengine::FromGbk(best->rule).c_str() : "-", m.length,
                        m.spot.distance, m.spot.anywhere, m.index >= 0);
            }
        }
        bool ok = false;
        if (!r.byRule.empty()) {
            ok = !named.empty();
            for (const std::string &h : named)
                ok = ok && h == r.byRule;
            byRule.Add(ok);
        } else if (r.expected.empty()) {
            ok = named.empty();
            byKind[r.condition].Add(ok);
            others.Add(ok);
        } else {
            ok = !named.empty();
            for (const std::string &h : named)
                ok = ok && h == r.expected;
            byCondition[r.condition].Add(ok);
            byCategory[r.expected].Add(ok);
            announcements.Add(ok);
        }
        if (!ok && o.misses) {
            std::string got;
            for (const std::string &h : named)
                got += (got.empty() ? "" : "|") + h;
            fprintf(stderr, "%s: %s [%s]: %s\n", part.c_str(), r.label.c_str(), r.condition.c_str(), got.empty() ? "-" : got.c_str());
        }
    }
    if (dump)
        fclose(dump);
    printf("\n## %s part\n\n| condition | announcements found |\n|---|---|\n", part.c_str());
    for (const std::string &c : evalset::AnnouncementConditions())
        printf("| %s | %s |\n", c.c_str(), byCondition[c].Share().c_str());
    printf("| **all** | **%s** |\n\n| category | found (every condition) |\n|---|---|\n", announcements.Share().c_str());
    for (const AnnouncementRow &row : AnnouncementTable())
        printf("| %s | %s |\n", row.category, byCategory[row.category].Share().c_str());
    printf("\n| without an announcement | left unclassified |\n|---|---|\n");
    for (const auto &[kind, tally] : byKind)
        printf("| %s | %s |\n", kind.c_str(), tally.Share().c_str());
    printf("| **all** (false positives: %d) | **%s** |\n", others.total - others.right, others.Share().c_str());
    if (byRule.total)
        printf("\nSpeech that holds a phrase word for word, classified by the rule as that phrase's category: %s\n",
               byRule.Share().c_str());
    const double seconds = std::chrono::duration<double>(done - built).count();
    printf("\n%zu recordings, %.0f s of audio, rendered in %.0f s, recognised in %.1f s on %d threads (%.0f times real time per thread)\n",
           set.size(), audioSeconds, std::chrono::duration<double>(built - started).count(), seconds, o.threads,
           audioSeconds / std::max(seconds * o.threads, 1e-9));
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!Parse(argc, argv, o)) {
        fprintf(stderr, "usage: asr_bench [--part tuning|heldout|all] [--threads N] [--cache FOLDER] [--misses] [--only TEXT] [--dump FILE]\n");
        return 2;
    }
    if (o.cache.empty())
        o.cache = QDir::tempPath().toStdString() + "/asr_bench";
    if (qgetenv("DIALHOST_ASR_REFERENCE_CACHE").isEmpty())
        qputenv("DIALHOST_ASR_REFERENCE_CACHE", QByteArray::fromStdString(o.cache + "/references"));
    QTemporaryDir build;
    const std::string folder = build.path().toStdString();
    if (asrengine::BuildGrammar(folder, asrengine::ToGbk(AnnouncementGrammar().toStdString())) != 0) {
        fprintf(stderr, "the grammar cannot be built (espeak-ng missing?)\n");
        return 1;
    }
    const auto grammar = asrengine::LoadGrammar(folder, "call3");
    for (const std::string &part : o.parts)
        Measure(part, o, grammar);
    return 0;
}
