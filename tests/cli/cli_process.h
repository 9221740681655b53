#pragma once

// What the CLI tests share: zelkora-cli (or another program) run as a separate
// process with standard input from bytes and its output captured, a command
// run in-process, the usual crypt command line, and small file helpers.

#ifdef _WIN32
#include <QProcess>
#include <QProcessEnvironment>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../core/file_fixtures.h"
#include "cli.h"
#include "zelkora/core/files/file_format.h"

namespace zktest {

struct CliResult {
    int status = -1; // exit status, or -signal
    std::string out, err;
};

struct ProcessSetup {
    QByteArray input{};                        // standard input
    std::map<std::string, std::string> env{};  // set in the child (ZELKORA_PASSWORD is always unset first)
    QString folder{};                          // working folder; empty: this process's
    std::string stdoutPath{};                  // standard output goes there instead of being captured
    std::string stderrPath{};                  // standard error likewise
    std::function<void(pid_t)> whileRunning{}; // called with the child's id before it is waited for
};

#ifdef _WIN32
// Runs program with args (UTF-8; the program receives them in UTF-16). whileRunning
// gets the process id; a program still running after ten minutes is ended (-1).
inline CliResult runProcess(const std::string& program, const std::vector<std::string>& args,
                            const ProcessSetup& setup = {})
{
    QTemporaryDir io;
    QProcess p;
    QStringList arguments;
    for (const std::string& a : args)
        arguments << QString::fromStdString(a);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZELKORA_PASSWORD"));
    for (const auto& [k, v] : setup.env)
        env.insert(QString::fromStdString(k), QString::fromStdString(v));
    p.setProcessEnvironment(env);
    if (!setup.folder.isEmpty())
        p.setWorkingDirectory(setup.folder);
    const QString in = io.filePath(QStringLiteral("in"));
    {
        QFile f(in);
        if (f.open(QIODevice::WriteOnly))
            f.write(setup.input);
    }
    p.setStandardInputFile(in);
    const QString out =
        setup.stdoutPath.empty() ? io.filePath(QStringLiteral("out")) : QString::fromStdString(setup.stdoutPath);
    const QString err =
        setup.stderrPath.empty() ? io.filePath(QStringLiteral("err")) : QString::fromStdString(setup.stderrPath);
    p.setStandardOutputFile(out);
    p.setStandardErrorFile(err);
    p.start(QString::fromStdString(program), arguments);
    CliResult r;
    if (!p.waitForStarted(-1)) {
        r.err = p.errorString().toStdString();
        return r;
    }
    if (setup.whileRunning)
        setup.whileRunning(static_cast<pid_t>(p.processId()));
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished(-1);
    } else {
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    auto slurp = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    // Text the C runtime wrote in text mode (every line break CRLF) is compared as
    // lines; a stream's bytes (binary mode) stay as they are.
    auto lines = [](std::string s) {
        std::size_t breaks = 0, crlf = 0;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == '\n') {
                ++breaks;
                crlf += i > 0 && s[i - 1] == '\r';
            }
        if (breaks == 0 || crlf != breaks)
            return s;
        std::string text;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] != '\r' || i + 1 == s.size() || s[i + 1] != '\n')
                text += s[i];
        return text;
    };
    if (setup.stdoutPath.empty())
        r.out = lines(slurp(out));
    if (setup.stderrPath.empty())
        r.err = lines(slurp(err));
    return r;
}
#else
// Runs program with args passed as the bytes they are.
inline CliResult runProcess(const std::string& program, const std::vector<std::string>& args,
                            const ProcessSetup& setup = {})
{
    QTemporaryDir io;
    const std::string in = (io.path() + "/in").toStdString();
    const std::string out = setup.stdoutPath.empty() ? (io.path() + "/out").toStdString() : setup.stdoutPath;
    const std::string err = setup.stderrPath.empty() ? (io.path() + "/err").toStdString() : setup.stderrPath;
    {
        QFile f(QString::fromStdString(in));
        if (f.open(QIODevice::WriteOnly))
            f.write(setup.input);
    }
    const QByteArray folder = QFile::encodeName(setup.folder);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid(); // its own session: no controlling terminal, a process group of its own
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0)
            ::_exit(126);
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::unsetenv("ZELKORA_PASSWORD");
        for (const auto& [k, v] : setup.env)
            ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(program.c_str(), raw.data());
        ::_exit(127);
    }
    if (setup.whileRunning)
        setup.whileRunning(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    auto slurp = [](const std::string& p) {
        QFile f(QString::fromStdString(p));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    if (setup.stdoutPath.empty())
        r.out = slurp(out);
    if (setup.stderrPath.empty())
        r.err = slurp(err);
    return r;
}
#endif

inline CliResult runCli(const std::vector<std::string>& args, const QByteArray& input = {},
                        const std::map<std::string, std::string>& env = {},
                        std::function<void(pid_t)> whileRunning = {})
{
    return runProcess(ZK_CLI_BINARY, args, {.input = input, .env = env, .whileRunning = std::move(whileRunning)});
}

// zelkora-cli in folder; standard output to stdoutPath when given.
inline CliResult runCliIn(const QString& folder, const std::vector<std::string>& args, const QByteArray& input = {},
                          const std::string& stdoutPath = {}, const std::map<std::string, std::string>& env = {})
{
    return runProcess(ZK_CLI_BINARY, args, {.input = input, .env = env, .folder = folder, .stdoutPath = stdoutPath});
}

// Another program (a checksum tool, a shell) in folder.
inline CliResult runIn(const QString& folder, const QString& program, const std::vector<std::string>& args,
                       const QByteArray& input = {})
{
    return runProcess(QFile::encodeName(program).toStdString(), args, {.input = input, .folder = folder});
}

// The same command line run in this process.
inline CliResult runInProcess(const std::vector<std::string>& args, const std::string& input = {})
{
    std::istringstream in(input);
    std::ostringstream out, err;
    CliResult r;
    r.status = zelkora::cli::run(args, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "COMMAND -c CIPHER -H HASH --password-file FILE MORE...": the crypt command
// line most tests start from.
struct CryptLine {
    std::string cipher, hash, passwordFile;
    std::vector<std::string> operator()(const std::string& command, const std::vector<std::string>& more = {}) const
    {
        return concat({command, "-c", cipher, "-H", hash, "--password-file", passwordFile}, more);
    }
};

inline void writeFile(const QString& path, const std::string& data)
{
    writeFile(path, QByteArray::fromStdString(data));
}

inline void writeFile(const QString& path, const char* data)
{
    writeFile(path, QByteArray(data));
}

// The plain bytes of a classic encrypted file as the core reads it; nothing
// when it does not read as one.
inline std::optional<QByteArray> decryptClassic(const zelkora::core::Algorithms& algorithms,
                                                std::u16string_view password, const QByteArray& file)
{
    zelkora::crypto::MemorySource in(file.constData(), static_cast<std::size_t>(file.size()));
    struct Sink : zelkora::crypto::ByteSink {
        QByteArray got;
        void write(const void* b, std::size_t n) override
        {
            got.append(static_cast<const char*>(b), static_cast<qsizetype>(n));
        }
    } sink;
    try {
        zelkora::core::decryptFromFormat(algorithms, password, in, sink, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return sink.got;
}

} // namespace zktest
