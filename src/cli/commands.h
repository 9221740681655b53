#pragma once

// One function per zelkora-cli command. args are the words after the command
// name; each returns the exit status (0 done, 1 a file failed, 2 usage error).

#include <iosfwd>
#include <string>
#include <vector>

namespace zelkora::cli {

using Args = std::vector<std::string>;

int runList(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
int runSelfTest(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
int runHashString(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
int runHashFile(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
int runCheck(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
int runInfo(const Args& args, std::istream& in, std::ostream& out, std::ostream& err);
// encrypt and decrypt share one implementation.
int runCrypt(bool encrypting, const Args& args, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace zelkora::cli
