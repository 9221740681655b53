/*
 * Parses known-answer vector files into records and converts between hex text and bytes for the
 * tests. readVectors reads a file line by line and trims each line. It gathers consecutive key =
 * value lines into a VectorRecord that remembers its file, its first line and the section in force
 * when it began. A blank line or a new section header closes the open record, and records with no
 * fields are dropped. hexBytes and toHex turn field values into bytes and back, and vectorFiles
 * lists the .vec files a test can iterate over.
 */
#pragma once

// Reader for the known-answer files under tests/data/vectors. A file holds
// records of "key = value" lines separated by blank lines; "# ..." lines are
// comments (the source of the vectors below them) and "[name]" starts a
// section that the records after it belong to.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zktest {

// One parsed record; if a key repeats within the record, the later value overwrites the earlier
// one in fields.
struct VectorRecord {
    std::string file;
    int line = 0; // first line of the record
    std::string section;
    std::map<std::string, std::string> fields;

    // Throws with the record's file:line location instead of returning an empty value, so a
    // mistyped field name in a test fails loudly.
    const std::string& at(const std::string& key) const
    {
        auto it = fields.find(key);
        if (it == fields.end())
            throw std::runtime_error(where() + ": missing field " + key);
        return it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
    std::string where() const { return file + ":" + std::to_string(line); }
};

inline std::string trim(const std::string& s)
{
    // Only space, tab and carriage return count as blanks, so CRLF files parse like LF ones; an
    // all-blank line becomes the empty string.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// path is relative to tests/data/vectors.
inline std::vector<VectorRecord> readVectors(const std::string& path)
{
    const std::string full = std::string(ZK_TEST_DATA_DIR) + "/vectors/" + path;
    std::ifstream in(full);
    if (!in)
        throw std::runtime_error("cannot open " + full);
    std::vector<VectorRecord> records;
    VectorRecord current;
    std::string section;
    std::string line;
    int number = 0;
    // Pushes the pending record only if it has fields, so runs of blank lines or a header after a
    // blank line add nothing; then it resets the record.
    auto flush = [&] {
        if (!current.fields.empty())
            records.push_back(current);
        current = VectorRecord{};
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        if (t[0] == '#')
            continue;
        // A section header closes the open record first, so a record never spans two sections.
        if (t.front() == '[' && t.back() == ']') {
            flush();
            section = t.substr(1, t.size() - 2);
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not key = value");
        // File, line and section are stamped when the first field arrives, so line points at the
        // record's first key, not at a preceding blank or comment line.
        if (current.fields.empty()) {
            current.file = path;
            current.line = number;
            current.section = section;
        }
        current.fields[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    // The last record is kept even without a trailing blank line.
    flush();
    return records;
}

inline std::vector<std::uint8_t> hexBytes(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    int hi = -1;
    // Any non-hex character is skipped and digits pair up across it, so "00 ff" and "00ff" both
    // give two bytes and "0 f" gives the single byte 0x0F.
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue; // spaces allowed
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    // A leftover high nibble means the digit count was odd.
    if (hi >= 0)
        throw std::runtime_error("odd hex digit count: " + hex);
    return out;
}

inline std::string toHex(const std::uint8_t* p, std::size_t n, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string toHex(const std::vector<std::uint8_t>& v, bool upper = false)
{
    return toHex(v.data(), v.size(), upper);
}

// The stems of the .vec files in tests/data/vectors/<dir>, sorted.
inline std::vector<std::string> vectorFiles(const std::string& dir)
{
    std::vector<std::string> names;
    const std::string path = std::string(ZK_TEST_DATA_DIR) + "/vectors/" + dir;
    // A missing folder gives an empty list, not an error.
    if (!std::filesystem::is_directory(path))
        return names;
    for (const auto& e : std::filesystem::directory_iterator(path))
        if (e.path().extension() == ".vec")
            names.push_back(e.path().stem().string());
    // directory_iterator yields entries in no fixed order, so sorting keeps the test order stable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zktest
