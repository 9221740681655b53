// A batch of many small files killed with SIGKILL at many moments: every name
// holds its original bytes or a complete result, no source is gone before its
// result is complete, nothing but temporaries is left over, and the next run
// clears those temporaries. The kills land wherever the run happens to be, so
// the checks hold however the engine orders, groups or overlaps its work.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "test_seed.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/crypto/catalogue.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;

// Both fill() and the first test's assert that every file was done use this batch size.
constexpr int kFiles = 200;

// Selects the rules look() applies. Replace and ReplaceWithBackup expect each result to take its
// source's name in src_. DeleteSource expects results in out_ and the sources removed.
enum class Kind { Replace, ReplaceWithBackup, DeleteSource };

// name labels traces and notes, kind picks look()'s rules, and options are appended after the
// shared crypt options.
struct Mode {
    const char* name;
    Kind kind;
    std::vector<std::string> options;
};

// Temporaries are counted in State::temporaries rather than reported as leftovers. The name must
// be exactly a dot, "zelkora-", 16 lowercase hex digits and ".tmp".
bool isTemporary(const QString& name)
{
    // Static, so the pattern is compiled once and then shared by every call.
    static const QRegularExpression form(QStringLiteral("^\\.zelkora-[0-9a-f]{16}\\.tmp$"));
    return form.match(name).hasMatch();
}

// The journal a killed in-place run leaves: it names the files that run finished.
bool isJournal(const QString& name)
{
    // Same form as a temporary but ending in ".journal"; look() ignores these only in the in-place
    // modes.
    static const QRegularExpression form(QStringLiteral("^\\.zelkora-[0-9a-f]{16}\\.journal$"));
    return form.match(name).hasMatch();
}

// What one look at the folders found.
struct State {
    // Full paths, handed unchanged to the next run as its file arguments.
    std::vector<std::string> todo; // sources still holding their original bytes
    int done = 0;                  // sources whose result is complete (and, with --delete-source, gone)
    int temporaries = 0;
    // One message per broken rule; every test asserts this is empty after each run.
    std::vector<std::string> problems;
};

// Each test owns one temporary tree holding the password file, the source folder and the output
// folder. fill() must run before look() or args() so that kind_ and originals_ describe what is on
// disk.
class BatchCrash : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The same cipher and hash names that args() passes on the command line, so decryptsTo()
        // can read what the CLI wrote.
        algorithms_ = {zk::catalogue::findCipher("aes"), zk::catalogue::findHash("sha256")};
        ASSERT_TRUE(algorithms_.cipher && algorithms_.hash);
        pwFile_ = tmp_.path() + "/pw";
        // decryptsTo() decrypts with u"crash test" and no line break, so every check relies on the
        // CLI not taking the trailing newline as part of the password.
        zktest::writeFile(pwFile_, "crash test\n");
        src_ = tmp_.path() + "/src";
        out_ = tmp_.path() + "/out";
    }

    // A fresh batch: kFiles files of 1 to 8 KiB of random bytes.
    void fill(Kind kind)
    {
        // Stored so that look() judges the folders by the mode the batch was filled for.
        kind_ = kind;
        // Both folders are emptied and recreated, so files from an earlier mode are never counted
        // as leftovers.
        QDir(src_).removeRecursively();
        QDir(out_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(src_) && QDir().mkpath(out_));
        originals_.clear();
        for (int i = 0; i < kFiles; ++i)
            addOriginal(QString::asprintf("f%03d.dat", i));
    }
    void addOriginal(const QString& name)
    {
        // The size is 1024 to 8192 bytes inclusive; each byte is an mt19937 output truncated to
        // char.
        QByteArray data(std::uniform_int_distribution<int>(1024, 8192)(rng_), '\0');
        for (auto& c : data)
            c = static_cast<char>(rng_());
        zktest::writeFile(src_ + '/' + name, data);
        // Keyed by bare file name; look() walks this map to check every source.
        originals_[name] = data;
    }

    // Files are full paths placed after all options. In the DeleteSource modes the results go to
    // out_.
    std::vector<std::string> args(const Mode& mode, const std::vector<std::string>& files) const
    {
        std::vector<std::string> a{"encrypt", "-c", "aes", "-H", "sha256", "--password-file", pwFile_.toStdString()};
        a.insert(a.end(), mode.options.begin(), mode.options.end());
        if (mode.kind == Kind::DeleteSource) {
            // A result whose source a kill kept is replaced by the rerun's.
            a.push_back("--overwrite");
            a.push_back("-o");
            a.push_back(out_.toStdString());
        }
        a.insert(a.end(), files.begin(), files.end());
        return a;
    }

    // completeBaseName drops only the last suffix, so "f007.dat" becomes "f007_enc.dat". look()
    // reverses this with chopped(8), the length of "_enc.dat".
    static QString resultName(const QString& name) { return QFileInfo(name).completeBaseName() + "_enc.dat"; }

    bool decryptsTo(const QByteArray& file, const QByteArray& original) const
    {
        // A complete result is exactly the header longer than its plain bytes. A truncated or
        // overlong file is rejected before any decryption is tried.
        if (file.size() != original.size() + static_cast<qsizetype>(zc::headerBytes(*algorithms_.cipher)))
            return false;
        // A failed decryption yields nullopt, which never compares equal to the original.
        return zktest::decryptClassic(algorithms_, u"crash test", file) == original;
    }

    State look() const
    {
        State s;
        auto problem = [&](const QString& what) { s.problems.push_back(what.toStdString()); };
        const auto entries = [](const QString& folder) {
            // Hidden entries are included because temporaries and journals start with a dot.
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        // The lazy group keeps numbered backups on the same source. For example "f001.bak" and
        // "f001.2.bak" both capture "f001", and ".dat" is added back to find the original.
        static const QRegularExpression backupForm(QStringLiteral("^(.+?)(\\.[0-9]+)?\\.bak$"));
        std::map<QString, int> backups;
        for (const QString& name : entries(src_)) {
            if (isTemporary(name)) {
                ++s.temporaries;
            } else if (isJournal(name) && kind_ != Kind::DeleteSource) {
                continue;
            } else if (const auto m = backupForm.match(name); kind_ == Kind::ReplaceWithBackup && m.hasMatch()) {
                const auto original = originals_.find(m.captured(1) + ".dat");
                // A backup must hold its source's original bytes exactly.
                if (original == originals_.end() || zktest::readFile(src_ + '/' + name) != original->second)
                    problem(name + " is a backup that does not hold its source's original bytes");
                else
                    ++backups[original->first];
            } else if (!originals_.count(name)) {
                // Anything that is neither an original name, a temporary, a journal nor a valid
                // backup is reported.
                problem("left over in the source folder: " + name);
            }
        }
        // In the in-place modes out_ must hold only temporaries. In DeleteSource mode each entry
        // must be a "_enc.dat" result that maps back to an original.
        for (const QString& name : entries(out_)) {
            if (isTemporary(name))
                ++s.temporaries;
            else if (kind_ != Kind::DeleteSource || !name.endsWith("_enc.dat") ||
                     !originals_.count(name.chopped(8) + ".dat"))
                problem("left over in the output folder: " + name);
        }
        for (const auto& [name, original] : originals_) {
            const QString source = src_ + '/' + name;
            const bool present = QFileInfo::exists(source);
            const QByteArray now = zktest::readFile(source);
            if (kind_ == Kind::DeleteSource) {
                const QString result = out_ + '/' + resultName(name);
                const bool hasResult = QFileInfo::exists(result);
                // The result is checked whether or not its source is still there, so a kill that
                // kept the source must still leave a complete result.
                if (hasResult && !decryptsTo(zktest::readFile(result), original))
                    problem(result + " is not a complete result");
                // A kept source must be unchanged. It counts as still to do even when a complete
                // result exists, because --overwrite lets the rerun replace that result.
                if (present && now != original)
                    problem(name + " was changed");
                else if (present)
                    s.todo.push_back(source.toStdString());
                else if (!hasResult)
                    problem(name + " is gone without its result");
                else
                    ++s.done;
            } else if (!present) {
                problem(name + " is gone");
            } else if (now == original) {
                s.todo.push_back(source.toStdString());
            } else if (!decryptsTo(now, original)) {
                problem(name + " holds neither its original nor a complete result (" + QString::number(now.size()) +
                        " bytes)");
            } else if (kind_ == Kind::ReplaceWithBackup && backups[name] == 0) {
                problem(name + " was replaced without a backup");
            } else {
                ++s.done;
            }
        }
        return s;
    }

    // A later run clears the temporaries a killed one left behind, however young.
    void rerunClearsTemporaries(const Mode& mode)
    {
        // When nothing is left to do, one new file is added so the rerun still has a file
        // argument.
        std::vector<std::string> todo = look().todo;
        if (todo.empty()) {
            addOriginal("last.dat");
            todo.push_back((src_ + "/last.dat").toStdString());
        }
        const zktest::CliResult r = zktest::runCli(args(mode, todo));
        // gtest evaluates the streamed text only on failure, so front() below is reached only when
        // the vector is non-empty.
        ASSERT_EQ(r.status, 0) << r.err;
        const State after = look();
        EXPECT_TRUE(after.problems.empty()) << after.problems.front();
        EXPECT_TRUE(after.todo.empty()) << after.todo.front();
        // After one clean rerun no temporary may be left, however recently the killed run created
        // it.
        EXPECT_EQ(after.temporaries, 0) << "the rerun left stale temporaries";
    }

    // Owns the whole tree and removes it when the fixture is destroyed.
    QTemporaryDir tmp_;
    QString pwFile_, src_, out_;
    zc::Algorithms algorithms_;
    Kind kind_ = Kind::Replace;
    std::map<QString, QByteArray> originals_;
    // Seeded from testSeed, so the sizes and contents repeat for a given seed.
    std::mt19937 rng_{zktest::testSeed()};
};

TEST_F(BatchCrash, EveryNameHoldsItsOriginalOrACompleteResult)
{
    const Mode modes[] = {
        {"--replace --no-backup", Kind::Replace, {"--replace", "--no-backup"}},
        {"--replace (with backups)", Kind::ReplaceWithBackup, {"--replace"}},
        {"-o OUT --delete-source", Kind::DeleteSource, {"--delete-source"}},
        {"--jobs 2 --replace --no-backup", Kind::Replace, {"--jobs", "2", "--replace", "--no-backup"}},
        {"--jobs 2 -o OUT --delete-source", Kind::DeleteSource, {"--jobs", "2", "--delete-source"}},
    };

    // One undisturbed run sets the time scale.
    fill(Kind::Replace);
    const auto start = std::chrono::steady_clock::now();
    // The timing run uses the first mode on a fresh batch and must finish every file; its duration
    // becomes full.
    const zktest::CliResult whole = zktest::runCli(args(modes[0], look().todo));
    const auto full = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(look().done, kFiles);

    // Each run after a kill takes on the files still to do, so the kills walk
    // through the whole batch: before the first file, inside files, between
    // them, while results take their names and sources go.
    const double fractions[] = {0.0, 0.1, 0.03, 0.2, 0.06, 0.3, 0.01, 0.15, 0.4, 0.08, 0.25, 0.5};
    // Each mode starts from a fresh batch with its own kind.
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        fill(mode.kind);
        // midway counts kills that left some files done and some to do, withTemporaries counts
        // kills that left temporaries, and fresh counts refilled batches.
        int midway = 0, withTemporaries = 0, fresh = 0;
        std::vector<std::string> todo = look().todo;
        for (double fraction : fractions) {
            // When a batch finishes, the rerun check runs and the batch is refilled, so every
            // fraction still kills a run with work to do.
            if (todo.empty()) {
                rerunClearsTemporaries(mode);
                fill(mode.kind);
                todo = look().todo;
                ++fresh;
            }
            // The delay is measured against the whole batch even though the run gets only the
            // remaining files. For example, with full at 2 s, fraction 0.1 gives 200000 us.
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(full * fraction);
            SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us with " + std::to_string(todo.size()) +
                         " files to do");
            // runCli waits for the child only after this callback returns, so the kill always
            // lands before the wait. A run that finishes first exits 0.
            const zktest::CliResult r = zktest::runCli(args(mode, todo), {}, {}, [&](pid_t pid) {
                std::this_thread::sleep_for(delay);
                ::kill(pid, SIGKILL);
            });
            // runProcess reports a death by signal as minus the signal number.
            ASSERT_TRUE(r.status == 0 || r.status == -SIGKILL) << r.status << ": " << r.err;
            const State s = look();
            ASSERT_TRUE(s.problems.empty()) << s.problems.front() << " (and " << s.problems.size() - 1 << " more)";
            // Each bool adds 0 or 1.
            midway += s.done > 0 && !s.todo.empty();
            withTemporaries += s.temporaries > 0;
            // The next run takes only what this kill left undone.
            todo = s.todo;
        }
        rerunClearsTemporaries(mode);
        std::cout << "[   NOTE   ] " << mode.name << ": " << std::size(fractions) << " kills, " << midway
                  << " partway through the batch, " << withTemporaries << " leaving temporaries, " << fresh
                  << " fresh batches\n";
    }
}

} // namespace

namespace {

// Ctrl-C or SIGTERM at several moments: the batch stops, removes its
// temporaries and the process ends by the signal; what was committed stays,
// every source not done is untouched. A second Ctrl-C ends it at once.
TEST_F(BatchCrash, InterruptsLeaveNoTemporaries)
{
    const Mode modes[] = {
        {"-o OUT --delete-source", Kind::DeleteSource, {"--delete-source"}},
        {"--jobs 2 --replace --no-backup", Kind::Replace, {"--jobs", "2", "--replace", "--no-backup"}},
    };
    // The time scale comes from an undisturbed --jobs 2 in-place run of a fresh batch.
    fill(Kind::Replace);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(zktest::runCli(args(modes[1], look().todo)).status, 0);
    const auto full = std::chrono::steady_clock::now() - start;

    const double fractions[] = {0.0, 0.05, 0.2, 0.4, 0.7, 0.9};
    for (const Mode& mode : modes) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(mode.name) + (signal == SIGINT ? " SIGINT" : " SIGTERM"));
            fill(mode.kind);
            int midway = 0;
            for (double fraction : fractions) {
                // Once every file is done, the remaining fractions for this mode and signal are
                // skipped.
                const std::vector<std::string> todo = look().todo;
                if (todo.empty())
                    break;
                const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(full * fraction);
                SCOPED_TRACE("after " + std::to_string(delay.count()) + " us");
                const zktest::CliResult r = zktest::runCli(args(mode, todo), {}, {}, [&](pid_t pid) {
                    std::this_thread::sleep_for(delay);
                    ::kill(pid, signal);
                });
                ASSERT_TRUE(r.status == 0 || r.status == -signal) << r.status << ": " << r.err;
                const State s = look();
                ASSERT_TRUE(s.problems.empty()) << s.problems.front();
                // Unlike after SIGKILL, no temporaries may remain right after each interrupted
                // run, without any rerun.
                EXPECT_EQ(s.temporaries, 0) << "an interrupted batch left temporaries";
                midway += s.done > 0 && !s.todo.empty();
            }
            std::cout << "[   NOTE   ] " << mode.name << ": " << midway << " interrupts partway through\n";
        }
    }

    // Some files of 3 MiB: a group commits at 64 MiB, so an interrupt late in
    // the batch lands after results were committed; those stay, with their
    // sources deleted, and the rest are untouched.
    const Mode large{"-o OUT --delete-source, 3 MiB files", Kind::DeleteSource, {"--jobs", "1", "--delete-source"}};
    // The map is ordered by name, so the first 40 names (f000 to f039) become 3 MiB files, 120 MiB
    // in all.
    auto fillLarge = [&] {
        fill(Kind::DeleteSource);
        int n = 0;
        for (auto& [name, data] : originals_) {
            if (++n > 40)
                break;
            // Each large file is one repeated byte n from 1 to 40, so no two are alike.
            data = QByteArray(3 << 20, static_cast<char>(n));
            zktest::writeFile(src_ + '/' + name, data);
        }
    };
    fillLarge();
    const auto largeStart = std::chrono::steady_clock::now();
    // The large batch is timed separately, since its runs take far longer than the small one's.
    ASSERT_EQ(zktest::runCli(args(large, look().todo)).status, 0);
    const auto largeFull = std::chrono::steady_clock::now() - largeStart;
    int committedBefore = 0;
    for (double fraction : {0.5, 0.8}) {
        fillLarge();
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(largeFull * fraction);
        SCOPED_TRACE(std::string(large.name) + " after " + std::to_string(delay.count()) + " us");
        const zktest::CliResult r = zktest::runCli(args(large, look().todo), {}, {}, [&](pid_t pid) {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGINT);
        });
        ASSERT_TRUE(r.status == 0 || r.status == -SIGINT) << r.status << ": " << r.err;
        const State s = look();
        ASSERT_TRUE(s.problems.empty()) << s.problems.front();
        EXPECT_EQ(s.temporaries, 0);
        // Counts interrupts that left some files committed and others still to do.
        committedBefore += s.done > 0 && !s.todo.empty();
    }
    std::cout << "[   NOTE   ] " << large.name << ": " << committedBefore
              << " of 2 interrupts came after results were committed\n";

    // Two Ctrl-Cs in a row: the second ends the process at once (the first may
    // still be cleaning up).
    fill(Kind::Replace);
    // Two SIGINTs 1 ms apart, at a tenth of the small batch's time.
    const zktest::CliResult r = zktest::runCli(args(modes[1], look().todo), {}, {}, [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(full * 0.1));
        ::kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, SIGINT);
    });
    EXPECT_TRUE(r.status == 0 || r.status == -SIGINT) << r.status << ": " << r.err;
    // Only problems are checked, not the temporaries count, so temporaries left by the immediate
    // end do not fail the test.
    EXPECT_TRUE(look().problems.empty());
}

} // namespace
