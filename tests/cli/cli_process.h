#pragma once

// Runs zelkora-cli as a separate process: stdin from bytes, stdout and stderr
// captured through files. The real binary is used when its dispatcher knows
// encrypt/decrypt; until then this test binary re-runs itself as the command
// (see the hook in test_crypt_cli.cpp), so the same tests cover runCrypt.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zktest {

struct CliResult {
    int status = -1; // exit status, or -signal
    std::string out, err;
};

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size()) << path.toStdString();
}

inline constexpr const char* kSelfAsCliEnv = "ZK_TEST_RUN_AS_CLI";

struct CliCommand {
    std::string program;
    bool self = false;
};

inline CliResult runProcess(const CliCommand& cmd, const std::vector<std::string>& args, const QByteArray& input,
                            const std::map<std::string, std::string>& env, std::function<void(pid_t)> whileRunning = {})
{
    QTemporaryDir io;
    const std::string in = (io.path() + "/in").toStdString(), out = (io.path() + "/out").toStdString(),
                      err = (io.path() + "/err").toStdString();
    {
        QFile f(QString::fromStdString(in));
        if (f.open(QIODevice::WriteOnly))
            f.write(input);
    }
    std::vector<std::string> argv{cmd.program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::unsetenv("ZELKORA_PASSWORD");
        for (const auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        if (cmd.self)
            ::setenv(kSelfAsCliEnv, "1", 1);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(cmd.program.c_str(), raw.data());
        ::_exit(127);
    }
    if (whileRunning)
        whileRunning(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    auto slurp = [](const std::string& p) {
        QFile f(QString::fromStdString(p));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

inline const CliCommand& cliCommand()
{
    static const CliCommand cmd = [] {
        CliCommand real{ZK_CLI_BINARY, false};
        const CliResult probe = runProcess(real, {"encrypt", "--help"}, {}, {});
        if (probe.status == 0 && probe.out.find("zelkora-cli encrypt") != std::string::npos)
            return real;
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        return CliCommand{std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0), true};
    }();
    return cmd;
}

inline CliResult runCli(const std::vector<std::string>& args, const QByteArray& input = {},
                        const std::map<std::string, std::string>& env = {},
                        std::function<void(pid_t)> whileRunning = {})
{
    return runProcess(cliCommand(), args, input, env, std::move(whileRunning));
}

} // namespace zktest
