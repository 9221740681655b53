// Reruns and neighbours never destroy a file: a rerun of an in-place batch
// that was killed half-way refuses the files it already did, an existing file
// at a result's name is kept unless replacing it was allowed, a source that
// could not be deleted fails its job, a file held by another run is left alone,
// results are never more readable than the umask allows, and temporaries of
// ended runs go whatever their age.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_fixtures.h"
#include "oracle_algorithms.h"
#include "zelkora/core/files/batch.h"
#include "zelkora/core/files/staged_file.h"

namespace {

namespace zc = zelkora::core;
using zktest::randomData;
using zktest::readFile;
using zktest::writeFile;

QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Outcomes {
    zc::BatchSummary summary;
    std::vector<zc::FileOutcome> outcomes;
};

// afterFinished: called after each reported file with the count so far.
Outcomes runBatch(zc::BatchPlan& plan, std::size_t groupFiles = 1000, std::function<void(int)> afterFinished = {})
{
    zc::BatchRunner runner(plan);
    runner.setGroupLimits(groupFiles, std::uint64_t{1} << 40, std::chrono::hours(1));
    runner.setJobs(2);
    Outcomes run;
    zc::BatchCallbacks cb;
    cb.fileFinished = [&](int, const zc::FileJob&, const zc::FileOutcome& out) {
        run.outcomes.push_back(out);
        if (afterFinished)
            afterFinished(static_cast<int>(run.outcomes.size()));
    };
    run.summary = runner.run(cb);
    return run;
}

Outcomes runBatch(const zc::BatchOptions& o, const QStringList& files)
{
    zc::BatchPlan plan(o, zc::SecretText(u"secret"));
    plan.addFiles(files);
    return runBatch(plan);
}

zc::BatchOptions inPlace(bool encrypting)
{
    return zktest::batchOptions(encrypting, zc::NamingMode::Replace);
}

class Reliability : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    void TearDown() override { zc::testing::setIoFaultHook({}); }
    QString path(const QString& name) const { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
};

// A classic decryption in place, killed (SIGKILL from its own report) after k
// files were reported while later files of the group already hold their
// plaintext, then run again, and again: every file ends as its original.
TEST_F(Reliability, ARerunOfAKilledInPlaceBatchDestroysNothing)
{
    constexpr int kFiles = 24;
    for (const int k : {0, 1, 5, 11, 23}) {
        SCOPED_TRACE("killed after " + std::to_string(k) + " reports");
        QTemporaryDir tmp;
        QStringList files;
        std::vector<QByteArray> originals;
        for (int i = 0; i < kFiles; ++i) {
            files << QDir(tmp.path()).filePath(QStringLiteral("f%1.dat").arg(i, 2, 10, QLatin1Char('0')));
            originals.push_back(
                randomData(100 + 37 * static_cast<std::size_t>(i), 1000 + static_cast<std::uint32_t>(i)));
            writeFile(files.back(), originals.back());
        }
        const Outcomes encrypted = runBatch(inPlace(true), files);
        ASSERT_EQ(encrypted.summary.succeeded, kFiles);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            zc::BatchPlan plan(inPlace(false), zc::SecretText(u"secret"));
            plan.addFiles(files);
            // Groups of eight: a kill after k reports leaves the rest of the group renamed but unreported.
            runBatch(plan, 8, [&](int reported) {
                if (reported == k + 1)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        const Outcomes again = runBatch(inPlace(false), files);
        ASSERT_EQ(again.outcomes.size(), static_cast<std::size_t>(kFiles));
        int refused = 0;
        for (const auto& out : again.outcomes)
            if (!out.good) {
                ++refused;
                EXPECT_TRUE(out.reason.english().contains("already decrypted")) << out.reason.english().toStdString();
            }
        EXPECT_GE(refused, k + 1) << "files reported before the kill";
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(readFile(files[i]), originals[static_cast<std::size_t>(i)]) << i;
        // Encrypting the plaintexts again is a new job, not a repeat; once no file is as the killed run
        // left it, its journal goes.
        EXPECT_EQ(runBatch(inPlace(true), files).summary.succeeded, kFiles);
        EXPECT_EQ(runBatch(inPlace(false), files).summary.succeeded, kFiles);
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(readFile(files[i]), originals[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(entries(tmp.path()).size(), kFiles) << entries(tmp.path()).join(' ').toStdString();
    }
}

// A batch that ends leaves no journal behind, and the journal of an ended run
// goes once no file is left as it named it.
TEST_F(Reliability, JournalsGoWithTheirBatch)
{
    const QByteArray data = randomData(5000, 3);
    writeFile(path("a.txt"), data);
    writeFile(path("b.txt"), data);
    EXPECT_EQ(runBatch(inPlace(true), {path("a.txt"), path("b.txt")}).summary.succeeded, 2);
    EXPECT_EQ(entries(tmp_.path()), QStringList({"a.txt", "b.txt"}));
}

// An existing file at a result's name that is not one of the batch's sources
// is kept and its job fails, unless replacing was allowed for the batch or for
// that job (the window's question: Yes, Yes to all, No, Cancel).
TEST_F(Reliability, AnExistingResultIsNeverReplacedSilently)
{
    const QByteArray data = randomData(3000, 4), precious = "precious\n";
    for (const char* name : {"e.txt", "f.txt", "g.txt"})
        writeFile(path(name), data);
    for (const char* name : {"e_enc.txt", "f_enc.txt", "g_enc.txt"})
        writeFile(path(name), precious);
    writeFile(path("victim.txt"), precious);
    ASSERT_TRUE(QFile::link(path("victim.txt"), path("link_enc.txt")));
    writeFile(path("link.txt"), data);
    const QStringList sources = {path("e.txt"), path("f.txt"), path("g.txt"), path("link.txt")};

    const Outcomes kept = runBatch(zktest::batchOptions(true, zc::NamingMode::NewFile), sources);
    ASSERT_EQ(kept.outcomes.size(), 4u);
    for (const auto& out : kept.outcomes) {
        EXPECT_FALSE(out.good);
        EXPECT_TRUE(out.resultExists);
        EXPECT_TRUE(out.reason.english().contains("already exists")) << out.reason.english().toStdString();
    }
    for (const char* name : {"e_enc.txt", "f_enc.txt", "g_enc.txt"})
        EXPECT_EQ(readFile(path(name)), precious) << name;
    EXPECT_TRUE(QFileInfo(path("link_enc.txt")).isSymLink());

    // The question: Yes for e, No for f, then Yes to all (g and the link without asking again).
    zc::BatchPlan plan(zktest::batchOptions(true, zc::NamingMode::NewFile), zc::SecretText(u"secret"));
    plan.addFiles(sources);
    QStringList asked;
    const zc::OverwriteAnswer answers[] = {zc::OverwriteAnswer::Yes, zc::OverwriteAnswer::No,
                                           zc::OverwriteAnswer::YesToAll};
    ASSERT_TRUE(plan.resolveExistingResults([&](const zc::FileJob& job) {
        asked << QFileInfo(job.result).fileName();
        return answers[asked.size() - 1];
    }));
    EXPECT_EQ(asked, QStringList({"e_enc.txt", "f_enc.txt", "g_enc.txt"}));
    const Outcomes answered = runBatch(plan);
    ASSERT_EQ(answered.outcomes.size(), 4u);
    EXPECT_TRUE(answered.outcomes[0].good) << answered.outcomes[0].reason.english().toStdString();
    EXPECT_FALSE(answered.outcomes[1].good);
    EXPECT_TRUE(answered.outcomes[2].good);
    EXPECT_TRUE(answered.outcomes[3].good);
    EXPECT_EQ(readFile(path("f_enc.txt")), precious);
    EXPECT_NE(readFile(path("g_enc.txt")), precious);
    EXPECT_FALSE(QFileInfo(path("link_enc.txt")).isSymLink()) << "the link itself was replaced";
    EXPECT_EQ(readFile(path("victim.txt")), precious) << "never written through the link";

    // Cancel runs nothing; the whole batch allowed replaces without asking.
    zc::BatchPlan cancelled(zktest::batchOptions(true, zc::NamingMode::NewFile), zc::SecretText(u"secret"));
    cancelled.addFiles({path("f.txt")});
    EXPECT_FALSE(cancelled.resolveExistingResults([](const zc::FileJob&) { return zc::OverwriteAnswer::Cancel; }));
    auto allowed = zktest::batchOptions(true, zc::NamingMode::NewFile);
    allowed.overwrite = true;
    EXPECT_EQ(runBatch(allowed, {path("f.txt")}).summary.succeeded, 1);
    EXPECT_NE(readFile(path("f_enc.txt")), precious);
}

// A source that cannot be deleted after its result is in place fails its job
// with the system's reason; the result stays.
TEST_F(Reliability, ASourceThatCannotBeDeletedFailsItsJob)
{
    const QByteArray data = randomData(2000, 5);
    writeFile(path("d.txt"), data);
    auto o = zktest::batchOptions(true, zc::NamingMode::NewFile);
    o.deleteSource = true;
    zc::testing::setIoFaultHook([](zc::testing::IoStep s) { return s == zc::testing::IoStep::Unlink ? EPERM : 0; });
    const Outcomes run = runBatch(o, {path("d.txt")});
    zc::testing::setIoFaultHook({});
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_FALSE(run.outcomes[0].good);
    EXPECT_TRUE(run.outcomes[0].reason.english().contains("could not be deleted"))
        << run.outcomes[0].reason.english().toStdString();
    EXPECT_TRUE(run.outcomes[0].reason.english().contains("Operation not permitted"))
        << run.outcomes[0].reason.english().toStdString();
    EXPECT_EQ(readFile(path("d.txt")), data);
    EXPECT_TRUE(QFileInfo::exists(path("d_enc.txt")));
}

// A file another run holds (a source, or the file at a result's name) fails
// its job at once and is left as it is; a source with other hard links is
// neither replaced nor deleted.
TEST_F(Reliability, HeldAndHardLinkedFilesAreLeftAlone)
{
    const QByteArray data = randomData(4000, 6);
    writeFile(path("held.txt"), data);
    writeFile(path("s.txt"), data);
    writeFile(path("s_enc.txt"), "theirs");
    const int held = ::open(enc(path("held.txt")).constData(), O_RDONLY);
    const int heldResult = ::open(enc(path("s_enc.txt")).constData(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(::flock(heldResult, LOCK_EX), 0);
    auto overwriting = zktest::batchOptions(true, zc::NamingMode::NewFile);
    overwriting.overwrite = true;
    const Outcomes inPlaceRun = runBatch(inPlace(true), {path("held.txt")});
    const Outcomes newFileRun = runBatch(overwriting, {path("held.txt"), path("s.txt")});
    ::close(held);
    ::close(heldResult);
    for (const Outcomes* run : {&inPlaceRun, &newFileRun})
        for (const auto& out : run->outcomes) {
            EXPECT_FALSE(out.good);
            EXPECT_TRUE(out.reason.english().contains("in use by another Zelkora run"))
                << out.reason.english().toStdString();
        }
    EXPECT_EQ(newFileRun.outcomes.size(), 2u);
    EXPECT_EQ(readFile(path("held.txt")), data);
    EXPECT_EQ(readFile(path("s_enc.txt")), "theirs");
    EXPECT_EQ(entries(tmp_.path()), QStringList({"held.txt", "s.txt", "s_enc.txt"}));

    writeFile(path("h.txt"), data);
    ASSERT_EQ(::link(enc(path("h.txt")).constData(), enc(path("other-name.txt")).constData()), 0);
    auto deleting = zktest::batchOptions(true, zc::NamingMode::NewFile);
    deleting.deleteSource = true;
    for (const auto& o : {inPlace(true), deleting}) {
        const Outcomes run = runBatch(o, {path("h.txt")});
        ASSERT_EQ(run.outcomes.size(), 1u);
        EXPECT_FALSE(run.outcomes[0].good);
        EXPECT_TRUE(run.outcomes[0].reason.english().contains("hard links"))
            << run.outcomes[0].reason.english().toStdString();
    }
    EXPECT_EQ(readFile(path("h.txt")), data);
    EXPECT_FALSE(QFileInfo::exists(path("h_enc.txt")));
}

// A result (and a backup) gets its source's permissions without what the
// umask takes away, encrypting and decrypting, in both modes.
TEST_F(Reliability, ResultsAreNeverMoreReadableThanTheUmaskAllows)
{
    const QByteArray data = randomData(3000, 7);
    for (const mode_t mask : {mode_t{077}, mode_t{022}})
        for (const mode_t mode : {mode_t{0644}, mode_t{0600}, mode_t{0660}})
            for (const bool encrypting : {true, false})
                for (const auto naming : {zc::NamingMode::NewFile, zc::NamingMode::Replace}) {
                    SCOPED_TRACE(QString::asprintf("umask %03o, mode %03o, %s, %s", unsigned(mask), unsigned(mode),
                                                   encrypting ? "encrypting" : "decrypting",
                                                   naming == zc::NamingMode::Replace ? "replace" : "new file")
                                     .toStdString());
                    QTemporaryDir tmp;
                    const QString src = QDir(tmp.path()).filePath("f.txt");
                    writeFile(src, data);
                    ASSERT_EQ(::chmod(enc(src).constData(), mode), 0);
                    auto o = zktest::batchOptions(encrypting, naming);
                    o.createBackup = naming == zc::NamingMode::Replace;
                    const mode_t before = ::umask(mask);
                    const Outcomes run = runBatch(o, {src});
                    ::umask(before);
                    ASSERT_EQ(run.summary.succeeded, 1) << run.outcomes.at(0).reason.english().toStdString();
                    const QString result = naming == zc::NamingMode::Replace
                                               ? src
                                               : QDir(tmp.path()).filePath(encrypting ? "f_enc.txt" : "f_dec.txt");
                    struct stat st {};
                    ASSERT_EQ(::stat(enc(result).constData(), &st), 0);
                    EXPECT_EQ(st.st_mode & 07777, mode & ~mask);
                    if (o.createBackup) {
                        ASSERT_EQ(::stat(enc(QDir(tmp.path()).filePath("f.bak")).constData(), &st), 0);
                        EXPECT_EQ(st.st_mode & 07777, mode & ~mask);
                    }
                }
}

// A temporary no live process holds is stale, even one written this very
// second: the next run (a batch or a single file) removes it; a held one stays.
TEST_F(Reliability, TemporariesOfEndedRunsGoWhateverTheirAge)
{
    for (const int files : {1, 3}) {
        SCOPED_TRACE(std::to_string(files) + " files");
        QTemporaryDir tmp;
        const QString stale = QDir(tmp.path()).filePath(".zelkora-00000000000000aa.tmp");
        const QString busy = QDir(tmp.path()).filePath(".zelkora-00000000000000bb.tmp");
        writeFile(stale, "plaintext of a killed run");
        writeFile(busy, "a live run's");
        const int held = ::open(enc(busy).constData(), O_RDONLY);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        QStringList sources;
        for (int i = 0; i < files; ++i) {
            sources << QDir(tmp.path()).filePath(QStringLiteral("s%1.txt").arg(i));
            writeFile(sources.back(), "data");
        }
        const Outcomes run = runBatch(zktest::batchOptions(true, zc::NamingMode::NewFile), sources);
        ::close(held);
        EXPECT_EQ(run.summary.succeeded, files);
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(busy));
    }
}

} // namespace
