// The file batch on disk: naming, replace mode and backups, refused clashes,
// failures that must leave every file as it was, cancellation, free space.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_fixtures.h"
#include "oracle_algorithms.h"
#include "zelkora/core/files/batch.h"
#include "zelkora/core/files/file_format.h"

namespace {

namespace zc = zelkora::core;
using zktest::randomData;
using zktest::readFile;
using zktest::writeFile;

namespace zk = zelkora::crypto;

// Lists regular and hidden files (no folders) by name, so a leftover temporary or dot file shows
// up in before/after comparisons.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Defaults to new-file naming, so each result lands next to its source under a suffixed name.
zc::BatchOptions options(bool encrypting, zc::NamingMode naming = zc::NamingMode::NewFile)
{
    return zktest::batchOptions(encrypting, naming);
}

struct BatchRun {
    zc::BatchSummary summary;
    std::vector<zc::FileOutcome> outcomes;
    QStringList events;
};

// Runs a whole batch with the password "secret". It records, in callback order, "start i", "done i
// good|failed" and "all done", together with each outcome. onProgress receives the runner so a
// test can cancel mid-run, and jobs goes to setJobs unchanged.
BatchRun runBatch(zc::BatchOptions o, const QStringList& files,
                  std::function<void(zc::BatchRunner&, const zc::BatchProgress&)> onProgress = {}, unsigned jobs = 0)
{
    zc::BatchPlan plan(std::move(o), zc::SecretText(u"secret"));
    plan.addFiles(files);
    zc::BatchRunner runner(plan);
    // One group for the whole batch however slow the machine: what a test expects of a group is certain.
    runner.setGroupLimits(1000, std::uint64_t{1} << 40, std::chrono::hours(1));
    runner.setJobs(jobs);
    BatchRun run;
    zc::BatchCallbacks cb;
    // The callbacks capture run and runner by reference; this is fine because runner.run returns
    // before either goes out of scope.
    cb.fileStarted = [&](int i, const zc::FileJob&) { run.events << QStringLiteral("start %1").arg(i); };
    cb.fileFinished = [&](int i, const zc::FileJob&, const zc::FileOutcome& out) {
        run.events << QStringLiteral("done %1 %2").arg(i).arg(out.good ? "good" : "failed");
        run.outcomes.push_back(out);
    };
    cb.progress = [&](const zc::BatchProgress& p) {
        if (onProgress)
            onProgress(runner, p);
    };
    cb.allDone = [&](const zc::BatchSummary&) { run.events << QStringLiteral("all done"); };
    run.summary = runner.run(cb);
    return run;
}

// Each row is name, suffix and expected result. The suffix goes before the final dot, a dotless
// name gets it at the end, and a leading-dot name is treated as all extension. An empty suffix
// leaves the name unchanged.
TEST(Naming, SuffixGoesBeforeTheLastExtension)
{
    const struct {
        const char *name, *suffix, *result;
    } table[] = {
        {"report.txt", "_enc", "report_enc.txt"}, {"archive.tar.gz", "_enc", "archive.tar_enc.gz"},
        {"README", "_enc", "README_enc"},         {"report_enc.txt", "_dec", "report_enc_dec.txt"},
        {"report.txt", "", "report.txt"},         {".bashrc", "_enc", "_enc.bashrc"},
        {"a.b c.d", " x", "a.b c x.d"},           {"trailing.", "_enc", "trailing_enc."},
    };
    for (const auto& row : table)
        EXPECT_EQ(zc::suffixedName(QString::fromUtf8(row.name), QString::fromUtf8(row.suffix)),
                  QString::fromUtf8(row.result));
    // A backup replaces only the last extension with .bak, so a.tar.gz gives a.tar.bak and README
    // gives README.bak.
    EXPECT_EQ(QFileInfo(zc::backupPath("/x/a.txt")).fileName(), "a.bak");
    EXPECT_EQ(QFileInfo(zc::backupPath("/x/README")).fileName(), "README.bak");
    EXPECT_EQ(QFileInfo(zc::backupPath("/x/a.tar.gz")).fileName(), "a.tar.bak");
}

class BatchOnDisk : public ::testing::Test {
  protected:
    // Each test gets a fresh temporary folder, deleted together with the fixture.
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString path(const QString& name) const { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
};

TEST_F(BatchOnDisk, EncryptThenDecryptInNewFileModeReportsInOrder)
{
    // b is empty, so its encrypted result is the header alone.
    const QByteArray a = randomData(20000, 1), b = randomData(0, 2);
    writeFile(path("a.txt"), a);
    writeFile(path("b"), b);
    BatchRun enc = runBatch(options(true), {path("a.txt"), path("b")});
    // Both starts come before both finishes because runBatch's group limits put the two files into
    // one group.
    EXPECT_EQ(enc.events, QStringList({"start 0", "start 1", "done 0 good", "done 1 good", "all done"}))
        << "the two small files are committed as one group";
    EXPECT_EQ(enc.summary.succeeded, 2);
    // Encrypted size is plaintext length plus header, so the body is exactly as long as the
    // plaintext.
    const auto header = static_cast<qint64>(zc::headerBytes(*zktest::anyAlgorithms().cipher));
    EXPECT_EQ(QFileInfo(path("a_enc.txt")).size(), 20000 + header);
    EXPECT_EQ(QFileInfo(path("b_enc")).size(), header);

    BatchRun dec = runBatch(options(false), {path("a_enc.txt"), path("b_enc")});
    EXPECT_EQ(dec.summary.succeeded, 2);
    EXPECT_EQ(readFile(path("a_enc_dec.txt")), a);
    EXPECT_EQ(readFile(path("b_enc_dec")), b);
    // In new-file mode the sources stay in place, and decrypting appends _dec after _enc.
    EXPECT_EQ(entries(tmp_.path()), QStringList({"a.txt", "a_enc.txt", "a_enc_dec.txt", "b", "b_enc", "b_enc_dec"}));
}

TEST_F(BatchOnDisk, OutputFolderAndFolderEntries)
{
    QDir(tmp_.path()).mkdir("in");
    QDir(tmp_.path()).mkdir("out");
    writeFile(path("in/x.dat"), randomData(10, 3));
    auto o = options(true);
    o.outputDir = path("out");
    zc::BatchPlan plan(o, zc::SecretText(u"pw"));
    // addFolderEntries takes names relative to the folder, and the result path under outputDir is
    // compared after cleanPath.
    plan.addFolderEntries(path("in"), {"x.dat"});
    ASSERT_EQ(plan.jobs().size(), 1u);
    EXPECT_EQ(plan.jobs()[0].result, QDir::cleanPath(path("out/x_enc.dat")));
    zc::BatchRunner runner(plan);
    EXPECT_EQ(runner.run({}).succeeded, 1);
    EXPECT_TRUE(QFileInfo::exists(path("out/x_enc.dat")));
    // The plan's copy of the password must be empty once run returns.
    EXPECT_TRUE(plan.password().empty()) << "password wiped after the batch";
}

TEST_F(BatchOnDisk, ReplaceModeKeepsACompleteBackupAndRoundTrips)
{
    const QByteArray data = randomData(30000, 4);
    writeFile(path("doc.txt"), data);
    // Owner-only permissions let the test check that the encrypted file gains no group or other
    // read bits.
    QFile::setPermissions(path("doc.txt"), QFile::ReadOwner | QFile::WriteOwner);
    auto o = options(true, zc::NamingMode::Replace);
    o.createBackup = true;
    BatchRun enc = runBatch(o, {path("doc.txt")});
    ASSERT_EQ(enc.summary.succeeded, 1) << enc.outcomes[0].reason.english().toStdString();
    // The backup takes the source's base name with .bak and holds the original plaintext bytes.
    EXPECT_EQ(readFile(path("doc.bak")), data);
    const QByteArray encrypted = readFile(path("doc.txt"));
    EXPECT_NE(encrypted, data);
    EXPECT_FALSE(QFile::permissions(path("doc.txt")) & (QFile::ReadGroup | QFile::ReadOther))
        << "the result keeps the source's permissions";

    auto d = options(false, zc::NamingMode::Replace);
    BatchRun dec = runBatch(d, {path("doc.txt")});
    ASSERT_EQ(dec.summary.succeeded, 1);
    EXPECT_EQ(readFile(path("doc.txt")), data);
    // Only the backup from the encryption run and the decrypted file remain; no temporary file is
    // left behind.
    EXPECT_EQ(entries(tmp_.path()), QStringList({"doc.bak", "doc.txt"})) << "no temporary file left";
}

TEST_F(BatchOnDisk, DeleteSourceOnlyAfterSuccess)
{
    writeFile(path("gone.txt"), randomData(100, 5));
    writeFile(path("kept.txt"), randomData(100, 6));
    auto o = options(true);
    o.deleteSource = true;
    BatchRun ok = runBatch(o, {path("gone.txt")});
    EXPECT_EQ(ok.summary.succeeded, 1);
    EXPECT_FALSE(QFileInfo::exists(path("gone.txt")));
    EXPECT_TRUE(QFileInfo::exists(path("gone_enc.txt")));

    // An output folder that does not exist makes the job fail, and deleteSource must then leave
    // the source alone.
    o.outputDir = path("missing-folder");
    BatchRun failed = runBatch(o, {path("kept.txt")});
    EXPECT_EQ(failed.summary.failed, 1);
    EXPECT_TRUE(QFileInfo::exists(path("kept.txt")));
}

TEST(Batch, RefusedClashesTouchNothing)
{
    const QByteArray data = randomData(500, 7);
    // With no suffix and no output folder, the result path equals the source path, which is one of
    // the refused clashes.
    auto emptySuffix = options(true);
    emptySuffix.suffix.clear();
    struct Case {
        const char* what;
        QStringList files; // refused one first
        zc::BatchOptions opts;
        std::function<void(const QDir&)> extra;
        const char* expect;
    };
    // Hard links are made with POSIX link(), since QFile::link makes symbolic links.
    const auto link = [](const char* from, const char* to) {
        return [=](const QDir& d) {
            ASSERT_EQ(
                ::link(QFile::encodeName(d.filePath(from)).constData(), QFile::encodeName(d.filePath(to)).constData()),
                0);
        };
    };
    // Each case sets up a clash between a result and a source (the same path, a symlink, a hard
    // link, or another file in the batch) and names a phrase the refusal must contain.
    const Case cases[] = {
        {"empty suffix, same folder", {"same.txt"}, emptySuffix, {}, "the file itself"},
        {"result is a symlink to the source",
         {"linked.txt"},
         options(true),
         [](const QDir& d) { ASSERT_TRUE(QFile::link(d.filePath("linked.txt"), d.filePath("linked_enc.txt"))); },
         "the file itself"},
        {"result is a hard link of the source",
         {"hard.txt"},
         options(true),
         link("hard.txt", "hard_enc.txt"),
         "the file itself"},
        {"result is another source", {"x.txt", "x_enc.txt"}, options(true), {}, "which this batch also processes"},
        {"result is a hard link of another source",
         {"y.txt", "z.txt"},
         options(true),
         link("z.txt", "y_enc.txt"),
         "which this batch also processes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        QStringList paths;
        for (const QString& f : c.files) {
            writeFile(dir.filePath(f), data);
            paths << dir.filePath(f);
        }
        if (c.extra)
            c.extra(dir);
        // A snapshot of the names before the run; afterwards each must still hold the original
        // data, so a refused job cannot have written through a link.
        const QStringList before = entries(tmp.path());
        BatchRun r = runBatch(c.opts, paths);
        ASSERT_FALSE(r.outcomes.empty());
        EXPECT_FALSE(r.outcomes[0].good);
        // Only the first outcome is checked, because the refused file is listed first.
        EXPECT_TRUE(r.outcomes[0].reason.english().contains(QString::fromUtf8(c.expect)))
            << r.outcomes[0].reason.english().toStdString();
        for (const QString& name : before)
            EXPECT_EQ(readFile(dir.filePath(name)), data) << name.toStdString();
    }
}

TEST_F(BatchOnDisk, FailuresSayWhyAndLeaveNoResult)
{
    writeFile(path("src.txt"), randomData(1000, 8));
    writeFile(path("short.bin"), QByteArray(3, 'x'));
    QDir(tmp_.path()).mkdir("ro");
    // ro is read and execute for the owner only, so creating a result in it fails for a non-root
    // user; its write bit is restored at the end so the temporary folder can be removed.
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner);
    writeFile(path("secret.txt"), randomData(10, 9));
    // An empty permission set makes secret.txt unreadable to anyone but root.
    QFile::setPermissions(path("secret.txt"), QFileDevice::Permissions());
    // Decided once; it selects which cases go through the forked child below.
    const bool root = ::geteuid() == 0;

    auto missingOut = options(true);
    missingOut.outputDir = path("nowhere");
    auto readOnlyOut = options(true);
    readOnlyOut.outputDir = path("ro");
    struct Case {
        QString file;
        zc::BatchOptions opts;
        const char* expect;
        bool needsNonRoot;
    } const cases[] = {
        {path("src.txt"), missingOut, "does not exist", false},
        {path("src.txt"), readOnlyOut, "permission denied", true},
        {path("absent.txt"), options(true), "does not exist", false},
        {path("secret.txt"), options(true), "cannot open it for reading", true},
        {path("short.bin"), options(false), "shorter than", false},
        {tmp_.path(), options(true), "folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " " + c.expect);
        const QStringList before = entries(tmp_.path());
        QString reason;
        if (c.needsNonRoot && root) {
            // Permissions do not stop root: run the job as "nobody" in a child.
            QFile::setPermissions(tmp_.path(), QFileDevice::Permissions(0x7777));
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            // The child sets group and then user to 65534 (group first, since after setuid it
            // could no longer change its group). It runs the job directly through runFileJob and
            // writes the outcome text into the pipe. Exit status 0 means only that the text was
            // written.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(fds[0]);
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(1);
                zc::BatchPlan plan(c.opts, zc::SecretText(u"pw"));
                plan.addFiles({c.file});
                const auto outcome = zc::runFileJob(plan.jobs()[0], plan.options(), u"pw", nullptr);
                const QByteArray text = outcome.good ? QByteArray("good") : outcome.reason.english().toUtf8();
                ::_exit(::write(fds[1], text.constData(), static_cast<std::size_t>(text.size())) >= 0 ? 0 : 1);
            }
            ::close(fds[1]);
            char buffer[512] = {};
            // Reads at most 511 bytes, leaving room for a terminator, so a longer reason is cut
            // off.
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
            ::close(fds[0]);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            // If read returned -1, n becomes an empty reason, which then fails the contains check
            // below.
            reason = QString::fromUtf8(buffer, n > 0 ? n : 0);
        } else {
            BatchRun r = runBatch(c.opts, {c.file});
            ASSERT_EQ(r.summary.failed, 1);
            reason = r.outcomes[0].reason.english();
        }
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.expect), Qt::CaseInsensitive)) << reason.toStdString();
        // A failed job must leave the folder listing exactly as it was, with no result and no
        // temporary file.
        EXPECT_EQ(entries(tmp_.path()), before);
        // Nothing may ever appear in ro.
        EXPECT_TRUE(entries(path("ro")).isEmpty());
    }
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A full disk, simulated by a file size limit in a child process: the job fails
// (never "good"), no result and no temporary file remain, the source is intact.
TEST_F(BatchOnDisk, FullDiskFailsTheJob)
{
    // 3 MiB of input against a 1 MiB file size limit, so writing the result must hit the limit
    // partway through.
    const QByteArray data = randomData(3 << 20, 10);
    writeFile(path("big.bin"), data);
    for (auto naming : {zc::NamingMode::NewFile, zc::NamingMode::Replace}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Child exit codes: 10 means the job reported good, 3 a failure whose reason mentions
        // writing or saving, and 4 any other failure; the parent expects 3.
        if (pid == 0) {
            // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing
            // the child, so the job itself sees the failure.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto o = options(true, naming);
            zc::BatchPlan plan(o, zc::SecretText(u"pw"));
            plan.addFiles({path("big.bin")});
            const auto outcome = zc::runFileJob(plan.jobs()[0], plan.options(), u"pw", nullptr);
            const bool mentionsWrite =
                outcome.reason.english().contains("cannot write") || outcome.reason.english().contains("save");
            ::_exit(outcome.good ? 10 : mentionsWrite ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        // In both naming modes, only the source may remain, with its bytes unchanged.
        EXPECT_EQ(entries(tmp_.path()), QStringList({"big.bin"}));
        EXPECT_EQ(readFile(path("big.bin")), data);
    }
}

TEST_F(BatchOnDisk, CancellationMidFileRemovesThePartialResultAndStops)
{
    writeFile(path("one.bin"), randomData(4 << 20, 11));
    writeFile(path("two.bin"), randomData(100, 12));
    BatchRun r = runBatch(options(true), {path("one.bin"), path("two.bin")},
                          [](zc::BatchRunner& runner, const zc::BatchProgress& p) {
                              // Cancels as soon as the first file's reported position reaches 150.
                              if (p.fileIndex == 0 && p.position >= 150)
                                  runner.cancel();
                          });
    EXPECT_TRUE(r.summary.cancelled);
    // The small file may have been written before the cancel was seen: it is not committed either.
    ASSERT_GE(r.outcomes.size(), 1u);
    // Every reported outcome, including two.bin if it finished, must be the cancellation, because
    // the whole group is left uncommitted.
    for (const auto& outcome : r.outcomes) {
        EXPECT_EQ(outcome.reason.english(), "cancelled");
        EXPECT_TRUE(outcome.cancelled);
    }
    // Only the two sources remain: no partial result and no temporary file.
    EXPECT_EQ(entries(tmp_.path()), QStringList({"one.bin", "two.bin"}));
}

// Several jobs at once: the big first file is still being written while the
// small ones behind it are done, yet every file starts and is reported in
// batch order, and each result decrypts to its source.
TEST_F(BatchOnDisk, SeveralJobsReportInBatchOrder)
{
    QStringList files;
    std::vector<QByteArray> data;
    for (int i = 0; i < 6; ++i) {
        files << path(QStringLiteral("f%1.bin").arg(i));
        // f0 is 12 MiB and the others are 100 to 500 bytes, so with several jobs the later files
        // can finish first; each file uses its own seed, 40 + i.
        data.push_back(randomData(i == 0 ? 12 << 20 : 100 * i, 40 + i));
        writeFile(files.back(), data.back());
    }
    // The same check runs with 3 jobs and then with 0, both passed to setJobs as is.
    for (const unsigned jobs : {3u, 0u}) {
        SCOPED_TRACE(jobs);
        const BatchRun enc = runBatch(options(true), files, {}, jobs);
        ASSERT_EQ(enc.summary.succeeded, 6);
        int started = 0, done = 0;
        for (const QString& event : enc.events) {
            if (event == "all done")
                continue;
            // Takes i from "start i" or "done i ..."; starts and finishes must each count 0, 1,
            // 2... in order, and a file may finish only after it has started.
            const int index = event.section(' ', 1, 1).toInt();
            if (event.startsWith("start")) {
                EXPECT_EQ(index, started++) << event.toStdString();
            } else {
                EXPECT_EQ(index, done++) << event.toStdString();
                EXPECT_LT(index, started) << "reported before it started";
            }
        }
        EXPECT_EQ(done, 6);
        QStringList results;
        for (const QString& f : files)
            results << QString(f).replace(".bin", "_enc.bin");
        const BatchRun dec = runBatch(options(false), results, {}, jobs);
        ASSERT_EQ(dec.summary.succeeded, 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(readFile(QString(files[i]).replace(".bin", "_enc_dec.bin")), data[static_cast<std::size_t>(i)])
                << i;
            // Results and decrypted copies are removed so the pass with the next job count starts
            // from the same folder contents.
            QFile::remove(results[i]);
            QFile::remove(QString(files[i]).replace(".bin", "_enc_dec.bin"));
        }
    }
}

// Cancelled with several jobs in flight (a group of one file each, so the
// first is committed before the cancel): the committed result stays, every
// other source is untouched and no result or temporary is left of it.
TEST_F(BatchOnDisk, CancelWithSeveralJobsInFlight)
{
    QStringList files;
    std::vector<QByteArray> data;
    for (int i = 0; i < 4; ++i) {
        files << path(QStringLiteral("f%1.bin").arg(i));
        // f0 is 100 bytes and the others 24 MiB, so the first file finishes while the big ones are
        // still in flight.
        data.push_back(randomData(i == 0 ? 100 : 24 << 20, 50 + i));
        writeFile(files.back(), data.back());
    }
    auto o = options(true);
    o.deleteSource = true;
    zc::BatchPlan plan(o, zc::SecretText(u"secret"));
    plan.addFiles(files);
    zc::BatchRunner runner(plan);
    runner.setJobs(3);
    // A limit of one file, one byte and zero time makes each file its own group, so f0 can be
    // committed on its own.
    runner.setGroupLimits(1, 1, std::chrono::milliseconds(0));
    std::vector<zc::FileOutcome> outcomes;
    zc::BatchCallbacks cb;
    cb.fileFinished = [&](int, const zc::FileJob&, const zc::FileOutcome& out) {
        outcomes.push_back(out);
        // Cancels on every finish, starting with the first, so only files already committed keep
        // their results.
        runner.cancel();
    };
    const zc::BatchSummary summary = runner.run(cb);
    EXPECT_TRUE(summary.cancelled);
    ASSERT_GE(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0].good) << outcomes[0].reason.english().toStdString();
    EXPECT_FALSE(outcomes[0].cancelled);
    // f0's source is gone because its job succeeded with deleteSource set.
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].reason.english(), "cancelled") << i;
        EXPECT_TRUE(outcomes[i].cancelled) << i;
    }
    QStringList expected{"f0_enc.bin"};
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(readFile(files[i]), data[static_cast<std::size_t>(i)]);
        expected << QStringLiteral("f%1.bin").arg(i);
    }
    // The expected listing is f0's result plus the untouched f1..f3, with no temporaries.
    EXPECT_EQ(entries(tmp_.path()), expected);
    // The committed result must still decrypt to f0's original data.
    const BatchRun dec = runBatch(options(false), {path("f0_enc.bin")});
    ASSERT_EQ(dec.summary.succeeded, 1);
    EXPECT_EQ(readFile(path("f0_enc_dec.bin")), data[0]);
}

TEST_F(BatchOnDisk, SizesAre64BitAndTheFreeSpaceCheckRefusesTheBatch)
{
    // Sparse files: 2 x 3 GiB overflow any 32-bit total.
    for (const char* name : {"s1", "s2"}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize on a freshly opened file reaches 3 GiB without writing any data, so the test
        // stays fast.
        ASSERT_TRUE(f.resize(qint64{3} << 30));
    }
    zc::BatchPlan plan(options(true), zc::SecretText(u"pw"));
    plan.addFiles({path("s1"), path("s2")});
    // 6 GiB does not fit in 32 bits, so an exact total shows the sum is kept in 64 bits.
    EXPECT_EQ(plan.totalBytes(), std::uint64_t{6} << 30);

    const qint64 free = QStorageInfo(tmp_.path()).bytesAvailable();
    QFile huge(path("huge"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // A sparse file 1 MiB larger than the free space; the batch must then be refused as a whole.
    if (!huge.resize(free + (qint64{1} << 20)))
        GTEST_SKIP() << "filesystem refuses a sparse file that large";
    huge.close();
    BatchRun r = runBatch(options(true), {path("huge")});
    EXPECT_TRUE(r.summary.refused.english().contains("not enough free space"))
        << r.summary.refused.english().toStdString();
    // A refused batch reports no per-file outcome and creates no result.
    EXPECT_TRUE(r.outcomes.empty());
    EXPECT_FALSE(QFileInfo::exists(path("huge_enc")));
}

} // namespace
