// The batch never loses or exposes a file: clashes planned before anything is
// touched, backups that never replace, permissions and owners kept, sources
// that change while they are read, special files, links at the result's name,
// every failed write or sync, temporaries of killed runs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

#include "file_fixtures.h"
#include "oracle_algorithms.h"
#include "zelkora/core/files/batch.h"
#include "zelkora/core/files/staged_file.h"

namespace {

namespace zc = zelkora::core;
using zktest::randomData;
using zktest::readFile;
using zktest::writeFile;

// Lists every entry, hidden and system ones included, but not . and .., sorted by name, so a test
// can compare a folder's whole contents at once and any dot-named temporary left behind shows up
// as an extra name.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Turns a path into the local file name bytes that the POSIX calls below take, so names reach the
// system as QFile would pass them.
QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a symbolic link is reported as the link itself and not its target; this is how
// the link tests see that a link was kept or replaced. A failed lstat records a test failure and
// returns an all-zero struct.
struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(enc(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Defaults to writing a new result file next to the source, leaving the source in place.
zc::BatchOptions options(bool encrypting, zc::NamingMode naming = zc::NamingMode::NewFile)
{
    return zktest::batchOptions(encrypting, naming);
}

// Always encrypts in place; with backup set, each source is first kept under a .bak name.
zc::BatchOptions replacing(bool backup)
{
    auto o = options(true, zc::NamingMode::Replace);
    o.createBackup = backup;
    return o;
}

// Encrypts to a new file and then deletes the source, the other mode in which a source disappears.
zc::BatchOptions deletingSource()
{
    auto o = options(true);
    o.deleteSource = true;
    return o;
}

// Reports arrive through fileFinished and are kept in the order they come; tests that index the
// vector by job position rely on that order matching the order of the files given.
std::vector<zc::FileOutcome> runBatch(const zc::BatchOptions& o, const QStringList& files)
{
    zc::BatchPlan plan(o, zc::SecretText(u"secret"));
    plan.addFiles(files);
    zc::BatchRunner runner(plan);
    // One group for the whole batch however slow the machine: what a test expects of a group is certain.
    runner.setGroupLimits(1000, std::uint64_t{1} << 40, std::chrono::hours(1));
    std::vector<zc::FileOutcome> outcomes;
    zc::BatchCallbacks cb;
    cb.fileFinished = [&](int, const zc::FileJob&, const zc::FileOutcome& out) { outcomes.push_back(out); };
    runner.run(cb);
    return outcomes;
}

// Skips BatchRunner and runs the plan's first job directly on the calling thread, so hooks see the
// job's own steps on the test thread. The plan must produce a job for the file: special files and
// links also become jobs that fail with a reason.
zc::FileOutcome runOne(const zc::BatchOptions& o, const QString& file, zelkora::crypto::StreamProgress* progress = {})
{
    zc::BatchPlan plan(o, zc::SecretText(u"secret"));
    plan.addFiles({file});
    return zc::runFileJob(plan.jobs()[0], plan.options(), u"secret", progress);
}

// TearDown clears both hooks, so an assertion that leaves a test early cannot leave a fault or a
// case-folding answer in force for the next test.
class Safety : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    void TearDown() override
    {
        zc::testing::setIoFaultHook({});
        zc::testing::setCaseFoldingProbe({});
    }
    QString path(const QString& name) const { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
};

// Every case: which jobs fail (by index, with a word of their reason), and that
// every file that was there before is still there with its bytes.
TEST_F(Safety, ClashesAreRefusedBeforeAnythingIsTouched)
{
    // Seven hundred bytes of one seeded random block; every source gets the same bytes, so one
    // comparison checks any of them.
    const QByteArray data = randomData(700, 1);
    // refused lists the jobs expected to fail; every job not in it must succeed. extra changes the
    // folder after the files are written, and foldCase is what the case-folding probe answers for
    // this case.
    struct Case {
        const char* what;
        QStringList files;
        zc::BatchOptions opts;
        std::vector<std::pair<int, const char*>> refused; // job index, part of the reason
        std::function<void(const QDir&)> extra = {};
        bool foldCase = false;
    };
    // Copied per case; its output folder is set only once the case's temporary folder exists.
    auto outDir = options(true);
    const Case cases[] = {
        {"two results of one name", {"d1/a.txt", "d2/a.txt"}, outDir, {{1, "already the result of"}}},
        {"a source named twice", {"r.txt", "./r.txt"}, replacing(false), {{1, "same file as"}}},
        {"a source named twice through a hard link",
         {"h.txt", "h2.txt"},
         replacing(false),
         {{0, "hard links"}, {1, "same file as"}},
         [](const QDir& d) {
             // h2.txt was written as its own file; replacing it with a hard link to h.txt makes
             // both names one inode, so job 0 is refused for its extra link and job 1 as the same
             // file.
             ASSERT_EQ(::unlink(enc(d.filePath("h2.txt")).constData()), 0);
             ASSERT_EQ(::link(enc(d.filePath("h.txt")).constData(), enc(d.filePath("h2.txt")).constData()), 0);
         }},
        {"a result that is a later source", {"x.txt", "x_enc.txt"}, options(true), {{0, "also processes"}}},
        {"results differing in case where names fold",
         {"Doc.txt", "doc.txt"},
         options(true),
         {{1, "already the result of"}},
         {},
         true},
        {"results differing in case where names do not fold", {"Doc.txt", "doc.txt"}, options(true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        // All three folders are made for every case; only the first case places files in d1 and d2
        // and results in out.
        dir.mkdir("d1");
        dir.mkdir("d2");
        dir.mkdir("out");
        QStringList paths;
        // For "./r.txt" this writes the same file a second time with the same bytes, so the folder
        // still holds one r.txt.
        for (const QString& f : c.files) {
            writeFile(dir.filePath(f), data);
            paths << dir.filePath(f);
        }
        if (c.extra)
            c.extra(dir);
        // The probe captures the case by reference and is only valid during this iteration; it is
        // cleared after the loop and again in TearDown.
        zc::testing::setCaseFoldingProbe([&](const QString&) { return c.foldCase; });
        auto opts = c.opts;
        // The case is recognised by its description: only "two results of one name" sends both
        // results into the one output folder, where d1/a.txt and d2/a.txt both become
        // out/a_enc.txt.
        if (QString(c.what).startsWith("two results"))
            opts.outputDir = dir.filePath("out");
        const auto outcomes = runBatch(opts, paths);
        ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(c.files.size()));
        // Marks the refused jobs, so the loop below can demand success from each of the others.
        std::vector<bool> failed(outcomes.size(), false);
        for (const auto& [index, word] : c.refused) {
            failed[static_cast<std::size_t>(index)] = true;
            EXPECT_FALSE(outcomes[static_cast<std::size_t>(index)].good);
            EXPECT_TRUE(outcomes[static_cast<std::size_t>(index)].reason.english().contains(word))
                << outcomes[static_cast<std::size_t>(index)].reason.english().toStdString();
        }
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            if (!failed[i]) {
                EXPECT_TRUE(outcomes[i].good) << i << " " << outcomes[i].reason.english().toStdString();
            }
        }
        // Only new-file mode promises that every source keeps its bytes; in replace mode a job
        // that succeeds rewrites its own source.
        if (opts.naming == zc::NamingMode::NewFile) {
            for (const QString& f : c.files)
                EXPECT_EQ(readFile(dir.filePath(f)), data) << f.toStdString();
        }
    }
    zc::testing::setCaseFoldingProbe({});
}

// Each suffix holds a slash, so the result name would leave the source's folder. The folder ends
// with only s.txt: nothing was written anywhere inside it.
TEST_F(Safety, SuffixThatNamesAPathIsRefused)
{
    writeFile(path("s.txt"), "x");
    for (const char* suffix : {"_x/../../escaped", "/abs", "a/b"}) {
        auto o = options(true);
        o.suffix = QString::fromUtf8(suffix);
        EXPECT_FALSE(zc::suffixProblem(o.suffix).isEmpty());
        const auto out = runOne(o, path("s.txt"));
        EXPECT_FALSE(out.good);
        EXPECT_TRUE(out.reason.english().contains("path separator")) << out.reason.english().toStdString();
    }
    // Dots, spaces and parentheses alone do not make a suffix a path.
    EXPECT_TRUE(zc::suffixProblem("_enc.v2 (copy)").isEmpty());
    EXPECT_EQ(entries(tmp_.path()), QStringList({"s.txt"}));
}

// A backup never replaces a file: another job's backup and a user's own file
// (or a link planted at the name) stay, and the backup takes a numbered name
// that the outcome reports.
TEST_F(Safety, BackupsNeverReplaceAFile)
{
    // The backup name drops the extension and adds .bak: a.doc and a.txt both ask for a.bak. The
    // first job gets it, the second gets a.1.bak.
    const QByteArray a = randomData(300, 2), b = randomData(400, 3), notes = randomData(50, 4);
    const QByteArray victim = randomData(60, 5);
    writeFile(path("a.doc"), a);
    writeFile(path("a.txt"), b);
    writeFile(path("n.txt"), a);
    writeFile(path("n.bak"), notes);
    writeFile(path("old.bak"), b);
    writeFile(path("l.txt"), a);
    writeFile(path("victim"), victim);
    // l.bak is a symbolic link to victim, so a backup written there would go into victim.
    ASSERT_TRUE(QFile::link(path("victim"), path("l.bak")));
    const auto outcomes =
        runBatch(replacing(true), {path("a.doc"), path("a.txt"), path("n.txt"), path("old.bak"), path("l.txt")});
    ASSERT_EQ(outcomes.size(), 5u);
    for (const auto& o : outcomes)
        EXPECT_TRUE(o.good) << o.reason.english().toStdString();
    // a.bak holds a.doc's bytes because job 0 claimed the name first.
    EXPECT_EQ(readFile(path("a.bak")), a);
    EXPECT_EQ(readFile(path("a.1.bak")), b);
    // Only a job moved to a numbered name reports it, in backup and in its warning; job 0 has no
    // warning.
    EXPECT_EQ(outcomes[1].backup, path("a.1.bak"));
    EXPECT_TRUE(outcomes[1].warning.english().contains("a.1.bak")) << outcomes[1].warning.english().toStdString();
    EXPECT_TRUE(outcomes[0].warning.isEmpty());
    EXPECT_EQ(readFile(path("n.bak")), notes) << "the user's file";
    EXPECT_EQ(readFile(path("n.1.bak")), a);
    // old.bak's own backup name would be old.bak itself, so it takes old.1.bak.
    EXPECT_EQ(readFile(path("old.1.bak")), b) << "a .bak source is not its own backup";
    EXPECT_EQ(readFile(path("victim")), victim);
    EXPECT_TRUE(S_ISLNK(statOf(path("l.bak")).st_mode));
    EXPECT_EQ(readFile(path("l.1.bak")), a);
}

// A link at the result's name is replaced, never written through; replace mode
// and deleting the source refuse a source that is a link.
TEST_F(Safety, LinksAreNeverWrittenThrough)
{
    // s_enc.txt starts as a symbolic link to victim.txt, so the new-file result's name is taken by
    // a link.
    const QByteArray victim = randomData(70, 6), data = randomData(500, 7);
    writeFile(path("victim.txt"), victim);
    writeFile(path("s.txt"), data);
    ASSERT_TRUE(QFile::link(path("victim.txt"), path("s_enc.txt")));
    auto overwriting = options(true);
    overwriting.overwrite = true;
    const auto out = runOne(overwriting, path("s.txt"));
    ASSERT_TRUE(out.good) << out.reason.english().toStdString();
    EXPECT_EQ(readFile(path("victim.txt")), victim);
    // With overwrite allowed the link is replaced by a regular file and victim.txt keeps its
    // bytes.
    EXPECT_TRUE(S_ISREG(statOf(path("s_enc.txt")).st_mode));

    // A source that is itself a link: replacing or deleting it is refused, and both the link and
    // its target stay.
    ASSERT_TRUE(QFile::link(path("s.txt"), path("link.txt")));
    for (const auto& o : {replacing(false), deletingSource()}) {
        const auto refused = runOne(o, path("link.txt"));
        EXPECT_FALSE(refused.good);
        EXPECT_TRUE(refused.reason.english().contains("symbolic link")) << refused.reason.english().toStdString();
        EXPECT_EQ(readFile(path("s.txt")), data);
        EXPECT_TRUE(S_ISLNK(statOf(path("link.txt")).st_mode));
    }
}

// Results and backups are never more readable than their source, and the
// temporary is 0600 before its first byte.
TEST_F(Safety, PermissionsAndOwnerAreKept)
{
    // Twenty thousand random bytes, copied and checked for each mode, direction and naming.
    const QByteArray data = randomData(20000, 8);
    for (const mode_t mode : {0600, 0640, 0400}) {
        for (const bool encrypting : {true, false}) {
            for (const auto naming : {zc::NamingMode::NewFile, zc::NamingMode::Replace}) {
                // The mode is printed in decimal, so 0640 shows as 416 in the trace.
                SCOPED_TRACE(std::to_string(mode) + (encrypting ? " enc " : " dec ") +
                             (naming == zc::NamingMode::Replace ? "replace" : "new"));
                // A source with no owner write bit is refused in replace mode as write-protected,
                // so 0400 is only tried with new files.
                if (naming == zc::NamingMode::Replace && !(mode & 0200))
                    continue;
                QTemporaryDir tmp;
                const QString src = QDir(tmp.path()).filePath("f.txt");
                writeFile(src, data);
                ASSERT_EQ(::chmod(enc(src).constData(), mode), 0);
                auto o = options(encrypting, naming);
                o.createBackup = naming == zc::NamingMode::Replace;
                std::vector<mode_t> temporaryModes;
                QStringList seen; // a finished backup waits for its job with the source's mode
                // At each Write step the folder is scanned for temporary names; a temporary is
                // recorded only the first time it is seen, so its mode is the one it had at its
                // first write and not a later one.
                zc::testing::setIoFaultHook([&](zc::testing::IoStep step) {
                    if (step == zc::testing::IoStep::Write)
                        for (const QString& name : entries(tmp.path()))
                            if (zc::isTemporaryName(name) && !seen.contains(name)) {
                                seen << name;
                                temporaryModes.push_back(statOf(QDir(tmp.path()).filePath(name)).st_mode & 07777);
                            }
                    return 0;
                });
                const auto out = runOne(o, src);
                zc::testing::setIoFaultHook({});
                ASSERT_TRUE(out.good) << out.reason.english().toStdString();
                // Without at least one recorded temporary the 0600 check below would pass with
                // nothing checked.
                ASSERT_FALSE(temporaryModes.empty());
                for (const mode_t m : temporaryModes)
                    EXPECT_EQ(m, 0600u);
                const QString result = naming == zc::NamingMode::Replace
                                           ? src
                                           : QDir(tmp.path()).filePath(encrypting ? "f_enc.txt" : "f_dec.txt");
                // The result carries exactly the source's permission bits, both for a new file and
                // for a replaced source.
                EXPECT_EQ(statOf(result).st_mode & 07777, mode);
                if (o.createBackup) {
                    EXPECT_EQ(statOf(QDir(tmp.path()).filePath("f.bak")).st_mode & 07777, mode);
                }
            }
        }
    }
    // The mode checks above have already run; only the owner part needs root, since chown to
    // another user does.
    if (::geteuid() != 0)
        GTEST_SKIP() << "owners: root only";
    writeFile(path("theirs.txt"), data);
    // Any owner and group other than the test's own will do; both the replaced file and its backup
    // must keep them.
    ASSERT_EQ(::chown(enc(path("theirs.txt")).constData(), 1234, 2345), 0);
    auto o = replacing(true);
    const auto out = runOne(o, path("theirs.txt"));
    ASSERT_TRUE(out.good) << out.reason.english().toStdString();
    for (const char* name : {"theirs.txt", "theirs.bak"}) {
        EXPECT_EQ(statOf(path(name)).st_uid, 1234u) << name;
        EXPECT_EQ(statOf(path(name)).st_gid, 2345u) << name;
    }
}

// Another program edits the source while it is read: the job fails, the source
// is as that program left it, no result or temporary remains.
TEST_F(Safety, SourceChangedWhileReadFailsTheJob)
{
    // Runs the edit once, the first time the job reports position exactly 1, so the source changes
    // while it is being read; done stops a second call and lets the test check the edit happened.
    struct Edit final : zelkora::crypto::StreamProgress {
        std::function<void()> action;
        bool done = false;
        void setPosition(std::uint64_t position) override
        {
            if (position == 1 && !done) {
                done = true;
                action();
            }
        }
    };
    // Three MiB (3,145,728 bytes) of random data per case.
    const QByteArray data = randomData(3 << 20, 9);
    // Moves the modification time five seconds later and leaves the access time (UTIME_OMIT), so
    // an edit that keeps the size still changes the time.
    const auto touchLater = [](const QString& p) {
        struct stat st {};
        ::stat(enc(p).constData(), &st);
        const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
        ::utimensat(AT_FDCWD, enc(p).constData(), times, 0);
    };
    struct Case {
        const char* what;
        std::function<void(const QString&)> edit;
    } const cases[] = {
        {"grown",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::Append);
             f.write("appended");
         }},
        {"truncated", [](const QString& p) { QFile(p).resize(1000); }},
        {"edited in place",
         [&](const QString& p) {
             QFile f(p);
             f.open(QIODevice::ReadWrite);
             f.write("EDIT");
             f.close();
             touchLater(p);
         }},
        {"rewritten with its modification time put back (cp -p, rsync -t, touch -d)",
         [](const QString& p) {
             // The times are read before the edit and put back after it, so size and modification
             // time both match the original and the job must notice the change without them.
             struct stat st {};
             ::stat(enc(p).constData(), &st);
             QFile f(p);
             f.open(QIODevice::ReadWrite);
             f.write("EDIT");
             f.close();
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, enc(p).constData(), times, 0);
         }},
        {"replaced by a new file",
         [](const QString& p) {
             // The rename puts a new inode at the source's name, with different bytes and size.
             writeFile(p + ".new", "new content");
             ::rename(enc(p + ".new").constData(), enc(p).constData());
         }},
    };
    for (const Case& c : cases) {
        for (const auto& o : {replacing(true), deletingSource()}) {
            SCOPED_TRACE(std::string(c.what) + (o.deleteSource ? " delete" : " replace"));
            QTemporaryDir tmp;
            const QString src = QDir(tmp.path()).filePath("live.txt");
            writeFile(src, data);
            Edit edit;
            // The edit captures src by reference; it lives for this iteration only, as does edit.
            edit.action = [&] { c.edit(src); };
            const QByteArray before = data;
            const auto out = runOne(o, src, &edit);
            // Without this the case could pass on a job that failed for some other reason before
            // reading.
            ASSERT_TRUE(edit.done);
            EXPECT_FALSE(out.good);
            EXPECT_TRUE(out.reason.english().contains("file changed as we read it"))
                << out.reason.english().toStdString();
            // The job neither restored nor overwrote the edited source: the other program's change
            // stands.
            EXPECT_NE(readFile(src), before);
            QStringList left = entries(tmp.path());
            left.removeAll("live.bak"); // the copy made before the edit
            EXPECT_EQ(left, QStringList({"live.txt"}));
        }
    }
}

TEST_F(Safety, OnlyRegularFilesAreJobs)
{
    ASSERT_EQ(::mkfifo(enc(path("fifo")).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = enc(path("sock"));
    // Strictly less keeps a room for the ending NUL, which the zero-initialised addr already
    // holds.
    ASSERT_LT(static_cast<std::size_t>(sockPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), static_cast<std::size_t>(sockPath.size()));
    // Binding creates the socket's file in the folder, so the job meets a socket there.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const QStringList before = entries(tmp_.path());
    const struct {
        QString file;
        const char* kind;
    } cases[] = {{path("fifo"), "named pipe"}, {path("sock"), "socket"}, {"/dev/null", "device"}};
    for (const auto& c : cases)
        for (const auto& o : {options(true), replacing(true), deletingSource()}) {
            SCOPED_TRACE(c.file.toStdString());
            const auto out = runOne(o, c.file);
            EXPECT_FALSE(out.good);
            EXPECT_TRUE(out.reason.english().contains(c.kind)) << out.reason.english().toStdString();
        }
    ::close(sock);
    // No result, temporary or backup was created for any of the nine refused jobs.
    EXPECT_EQ(entries(tmp_.path()), before);
    // The device was not replaced by a regular file.
    EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));
}

// Replacing or deleting needs a write permission bit, whoever runs the job.
TEST_F(Safety, WriteProtectedSourcesAreNeitherReplacedNorDeleted)
{
    const QByteArray data = randomData(100, 10);
    writeFile(path("ro.txt"), data);
    // No write bit for anyone, so the refusal holds even for a job run as root.
    ASSERT_EQ(::chmod(enc(path("ro.txt")).constData(), 0444), 0);
    for (const auto& o : {replacing(true), replacing(false), deletingSource()}) {
        const auto out = runOne(o, path("ro.txt"));
        EXPECT_FALSE(out.good);
        EXPECT_TRUE(out.reason.english().contains("write-protected")) << out.reason.english().toStdString();
    }
    EXPECT_EQ(entries(tmp_.path()), QStringList({"ro.txt"}));
    EXPECT_EQ(readFile(path("ro.txt")), data);
    // Encrypting to a new file only reads the source; this runs after the folder check because it
    // creates ro_enc.txt.
    const auto readOnly = runOne(options(true), path("ro.txt"));
    EXPECT_TRUE(readOnly.good) << "reading a write-protected file is fine";
}

// A failed write, sync, close, rename or folder sync fails the job before the
// source is touched: nothing renamed, replaced or deleted.
TEST_F(Safety, EveryFailedStepFailsTheJobAndKeepsTheSource)
{
    using Step = zc::testing::IoStep;
    // Three MiB, so a good job has several writes and each of them can be made to fail.
    const QByteArray data = randomData(3 << 20, 11);
    const struct {
        Step step;
        int error;
        const char* word;
    } faults[] = {
        {Step::Write, ENOSPC, "No space left"},  {Step::Write, EIO, "Input/output error"},
        {Step::Sync, EIO, "Input/output error"}, {Step::Close, EIO, "Input/output error"},
        {Step::Close, ENOSPC, "No space left"},  {Step::Rename, EXDEV, "cannot put"},
        {Step::Read, EIO, "cannot read"},
    };
    for (const auto& o : {replacing(false), replacing(true), deletingSource()}) {
        // How often each step runs in a good job, so that each occurrence (the last write too) is hit once.
        std::map<Step, int> counts;
        {
            QTemporaryDir tmp;
            const QString src = QDir(tmp.path()).filePath("doc.txt");
            writeFile(src, data);
            // Counts every step of a good job so each occurrence can be targeted later.
            zc::testing::setIoFaultHook([&](Step s) {
                ++counts[s];
                return 0;
            });
            ASSERT_TRUE(runOne(o, src).good);
            zc::testing::setIoFaultHook({});
        }
        // A step that never occurs would make its fault loop run zero times and test nothing.
        for (const auto& f : faults)
            ASSERT_GT(counts[f.step], 0);
        for (const auto& f : faults) {
            // One run per occurrence: with three writes in a good job, the runs fail the first,
            // the second and then the third write.
            for (int nth = 1; nth <= counts[f.step]; ++nth) {
                SCOPED_TRACE(std::to_string(static_cast<int>(f.step)) + " #" + std::to_string(nth) + " " + f.word +
                             (o.deleteSource   ? " delete"
                              : o.createBackup ? " backup"
                                               : " replace"));
                QTemporaryDir tmp;
                const QString src = QDir(tmp.path()).filePath("doc.txt");
                writeFile(src, data);
                int seen = 0;
                // seen is fresh for each run, so only the nth occurrence of the step fails and
                // every other step succeeds.
                zc::testing::setIoFaultHook([&](Step s) { return s == f.step && ++seen == nth ? f.error : 0; });
                const auto out = runOne(o, src);
                zc::testing::setIoFaultHook({});
                EXPECT_FALSE(out.good);
                EXPECT_TRUE(out.reason.english().contains(f.word)) << out.reason.english().toStdString();
                // Whatever step failed, the source still holds its original bytes.
                EXPECT_EQ(readFile(src), data);
                QStringList left = entries(tmp.path());
                // A backup that was complete before the fault stays (it is a copy of the untouched source).
                if (left.removeAll("doc.bak") == 1) {
                    EXPECT_EQ(readFile(QDir(tmp.path()).filePath("doc.bak")), data);
                }
                // Apart from a finished backup, no result and no temporary remains.
                EXPECT_EQ(left, QStringList({"doc.txt"}));
            }
        }
    }
    // A folder that cannot be synced after the rename: the job fails and the source is not deleted.
    writeFile(path("keep.txt"), data);
    // Only the folder sync fails; with the source to be deleted, the job fails and the source
    // stays.
    zc::testing::setIoFaultHook([](Step s) { return s == Step::FolderSync ? EIO : 0; });
    const auto out = runOne(deletingSource(), path("keep.txt"));
    EXPECT_FALSE(out.good);
    EXPECT_EQ(readFile(path("keep.txt")), data);
}

// A large file is synced step by step while it is written. A write-back error
// seen by one of those early syncs is reported once only, so the job must keep
// it and fail even though the sync at the end succeeds.
TEST_F(Safety, AWriteBackErrorSeenWhileALargeFileIsWrittenFailsItsJob)
{
    using Step = zc::testing::IoStep;
    // Sixty-five MiB and 123 bytes (68,157,563 bytes), large enough that the file is synced in
    // steps while it is written.
    const QByteArray data((65 << 20) + 123, 'z');
    for (const auto& o : {replacing(false), deletingSource()}) {
        SCOPED_TRACE(o.deleteSource ? "delete" : "replace");
        QTemporaryDir tmp;
        const QString src = QDir(tmp.path()).filePath("big.txt");
        writeFile(src, data);
        // The job's own syncs run on this thread; only the early ones fail.
        const auto jobThread = std::this_thread::get_id();
        std::atomic<int> early{0};
        // Syncs on other threads are the early ones and each fails with EIO; the final sync on the
        // job's thread succeeds, so only a kept early error can fail the job.
        zc::testing::setIoFaultHook([&](Step s) {
            if (s != Step::Sync || std::this_thread::get_id() == jobThread)
                return 0;
            ++early;
            return EIO;
        });
        const auto out = runOne(o, src);
        zc::testing::setIoFaultHook({});
        // For this size exactly one early sync is expected; more or fewer means the sync schedule
        // changed.
        EXPECT_EQ(early, 1) << "one sync while the file is written";
        EXPECT_FALSE(out.good);
        EXPECT_TRUE(out.reason.english().contains("Input/output error")) << out.reason.english().toStdString();
        EXPECT_EQ(readFile(src), data);
        // Neither a result nor a temporary is left next to the source.
        EXPECT_EQ(entries(tmp.path()), QStringList({"big.txt"}));
    }
}

// A large file given up while its early sync is still under way (a slow disk)
// is removed at once: the job ends without waiting for that sync.
TEST_F(Safety, AGivenUpLargeFileDoesNotWaitForItsEarlySync)
{
    using Step = zc::testing::IoStep;
    // Eighty MiB and five bytes, larger still, so an early sync starts before the writes fail.
    const QByteArray data((80 << 20) + 5, 'q');
    writeFile(path("big.txt"), data);
    const auto jobThread = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable changed;
    bool inSync = false, released = false, left = false;
    std::atomic<int> writes{0};
    // An early sync blocks until released and marks inSync, then left; writes after the seventieth
    // wait for the sync to be under way and then fail with ENOSPC. If that wait times out the
    // write succeeds.
    zc::testing::setIoFaultHook([&](Step s) {
        if (s == Step::Sync && std::this_thread::get_id() != jobThread) {
            // The early sync: held until the test lets it go (or a minute has passed).
            std::unique_lock lock(m);
            inSync = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::minutes(1), [&] { return released; });
            left = true;
            changed.notify_all();
            return 0;
        }
        if (s == Step::Write) {
            // A full disk once the early sync is under way.
            std::unique_lock lock(m);
            if (++writes > 70 && changed.wait_for(lock, std::chrono::minutes(1), [&] { return inSync; }))
                return ENOSPC;
        }
        return 0;
    });
    // If the job waited for its early sync it could not return before the release below.
    const auto out = runOne(deletingSource(), path("big.txt"));
    bool syncStillHeld = false;
    {
        std::unique_lock lock(m);
        // Read before releasing: true only if the sync started and was still blocked when the job
        // returned.
        syncStillHeld = inSync && !left;
        // Releasing and waiting for the sync to leave keeps its thread from using these locals
        // once the test returns.
        released = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::minutes(1), [&] { return left; });
    }
    zc::testing::setIoFaultHook({});
    EXPECT_TRUE(syncStillHeld) << "the job waited for the early sync";
    EXPECT_FALSE(out.good);
    EXPECT_TRUE(out.reason.english().contains("No space left")) << out.reason.english().toStdString();
    EXPECT_EQ(readFile(path("big.txt")), data);
    EXPECT_EQ(entries(tmp_.path()), QStringList({"big.txt"}));
}

// A batch commits its files in groups: one failed step of a group (its sync,
// one rename, a folder sync) fails the jobs it touches and no other; every
// failed job keeps its source byte for byte, no result name holds a part of a
// file, and no temporary is left.
TEST_F(Safety, AFailedGroupStepKeepsEverySourceAndLeavesNoPart)
{
    using Step = zc::testing::IoStep;
    // The bytes the cipher adds to each file; a good result is its source's size plus this, so a
    // result of any other size holds part of a file.
    const auto header = static_cast<qint64>(zc::headerBytes(*zktest::anyAlgorithms().cipher));
    const struct {
        Step step;
        int nth;
        int error;
        const char* word;
        int failures; // jobs that fail, -1: all
    } faults[] = {
        {Step::Sync, 1, EIO, "Input/output error", -1},
        {Step::Rename, 2, EXDEV, "cannot put", 1},
        {Step::Rename, 6, EXDEV, "cannot put", 1}, // replace mode: a result's rename, after the four backups
        {Step::FolderSync, 1, EIO, "could not be written to the disk", -1},
    };
    // Each fault is tried with backups in place and with sources deleted after encryption.
    for (const auto& o : {replacing(true), deletingSource()}) {
        for (const auto& f : faults) {
            // Without backups there are no four backup renames before the results', so the sixth
            // rename of replace mode has no counterpart.
            if (o.deleteSource && f.step == Step::Rename && f.nth > 4)
                continue;
            SCOPED_TRACE(std::to_string(static_cast<int>(f.step)) + " #" + std::to_string(f.nth) +
                         (o.deleteSource ? " delete" : " replace"));
            QTemporaryDir tmp;
            QStringList files;
            std::vector<QByteArray> data;
            // Four files of 3000 to 3003 bytes with seeds 20 to 23, so every file differs.
            for (int i = 0; i < 4; ++i) {
                files << QDir(tmp.path()).filePath(QStringLiteral("f%1.txt").arg(i));
                data.push_back(randomData(3000 + i, 20 + i));
                writeFile(files.back(), data.back());
            }
            int seen = 0;
            // Fails only the nth occurrence of the chosen step across the whole batch.
            zc::testing::setIoFaultHook([&](Step s) { return s == f.step && ++seen == f.nth ? f.error : 0; });
            const auto outcomes = runBatch(o, files);
            zc::testing::setIoFaultHook({});
            ASSERT_EQ(outcomes.size(), 4u);
            int failed = 0;
            for (int i = 0; i < 4; ++i) {
                const auto& out = outcomes[static_cast<std::size_t>(i)];
                // In delete mode f0.txt's result is f0_enc.txt; in replace mode it is f0.txt
                // itself.
                const QString result = o.deleteSource ? QString(files[i]).replace(".txt", "_enc.txt") : files[i];
                if (out.good) {
                    // For example f2.txt, 3002 bytes, gives a result of 3002 plus header bytes.
                    EXPECT_EQ(QFileInfo(result).size(), data[static_cast<std::size_t>(i)].size() + header);
                    if (o.deleteSource) {
                        EXPECT_FALSE(QFileInfo::exists(files[i]));
                    }
                    continue;
                }
                ++failed;
                EXPECT_TRUE(out.reason.english().contains(f.word)) << out.reason.english().toStdString();
                // Every failed job, whatever fault hit it, keeps its source byte for byte.
                EXPECT_EQ(readFile(files[i]), data[static_cast<std::size_t>(i)]) << i;
                // A result already in place when its folder could not be synced is complete.
                if (o.deleteSource && QFileInfo::exists(result)) {
                    EXPECT_EQ(QFileInfo(result).size(), data[static_cast<std::size_t>(i)].size() + header);
                }
            }
            // A failures of -1 means every one of the four jobs fails.
            EXPECT_EQ(failed, f.failures < 0 ? 4 : f.failures);
            // No temporary outlives the batch, failed jobs included.
            for (const QString& name : entries(tmp.path()))
                EXPECT_FALSE(zc::isTemporaryName(name)) << name.toStdString();
        }
    }
}

// A real full file system (a tiny tmpfs; root only).
TEST_F(Safety, FullTmpfsFailsTheJobAndKeepsTheSource)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString mnt = path("mnt");
    ASSERT_TRUE(QDir().mkpath(mnt));
    // The mount can still fail in a container that lacks the right; the test is then skipped, not
    // failed.
    if (::mount("zelkora-test", enc(mnt).constData(), "tmpfs", 0, "size=12k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Detaches the mount at scope end, also after a failed assertion, so the temporary folder can
    // be removed.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{enc(mnt)};
    // On a system with 4 KiB pages, 4200 bytes take two pages and the filler one, filling the 12
    // KiB, so the encrypted copy cannot fit.
    const QByteArray data = randomData(4200, 12);
    const QString doc = QDir(mnt).filePath("doc.txt");
    writeFile(doc, data);
    writeFile(QDir(mnt).filePath("filler"), QByteArray(4096, 'f'));
    for (const auto& o : {replacing(false), deletingSource()}) {
        const auto out = runOne(o, doc);
        EXPECT_FALSE(out.good);
        EXPECT_TRUE(out.reason.english().contains("No space left")) << out.reason.english().toStdString();
        EXPECT_EQ(readFile(doc), data);
        // A job that ran out of space leaves no temporary on the full file system.
        EXPECT_EQ(entries(mnt), QStringList({"doc.txt", "filler"}));
    }
}

TEST_F(Safety, StaleTemporariesAreRemovedByTheNextRun)
{
    // Named like a temporary and held by no process: the next run removes it.
    const QString stale = path(".zelkora-0123456789abcdef.tmp");
    const QString busy = path(".zelkora-fedcba9876543210.tmp");
    // Not of the temporary naming pattern, so it is kept although old and unheld.
    const QString lookalike = path(".zelkora-notours.tmp");
    for (const QString& p : {stale, busy, lookalike}) {
        writeFile(p, "partial");
        // The same old modification time on all three files, so age alone cannot explain why one
        // goes and the others stay.
        const utimbuf old{1000000000, 1000000000};
        ASSERT_EQ(::utime(enc(p).constData(), &old), 0);
    }
    const int held = ::open(enc(busy).constData(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0); // a job of another run still writing it
    writeFile(path("f.txt"), "data");
    // A one-file batch is enough for the cleanup to happen.
    const auto outcomes = runBatch(options(true), {path("f.txt")});
    ::close(held);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].good);
    EXPECT_FALSE(QFileInfo::exists(stale));
    // The locked one stays even though it is as old as the stale one.
    EXPECT_TRUE(QFileInfo::exists(busy));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
}

} // namespace
