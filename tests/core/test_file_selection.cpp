// The window-free parts of file selection: listing, sizes, the buttons rule.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "zelkora/core/files/file_selection.h"
#include "zelkora/crypto/errors.h"

namespace {

using namespace zelkora;

// Opening for writing creates or truncates the file, and resize sets its length without writing
// the bytes one by one. A failed ASSERT returns only from this helper, so the test is marked
// failed but the caller goes on.
void writeFile(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

// The listing holds hidden files, leaves out folders and anything inside them, and comes back in
// the order the expected list shows. A trailing separator changes nothing, and a missing folder or
// an empty path gives an empty list rather than an error.
TEST(FileSelection, ListsFilesSortedWithHiddenOnesAndNoSubFolders)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("b.txt"), 3);
    writeFile(dir.filePath("A.doc"), 1);
    writeFile(dir.filePath(".hidden"), 2);
    // mkpath makes both levels, so "sub" is a folder entry beside the files and inner.txt lies one
    // level down; neither may be listed.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub/inner"));
    writeFile(dir.filePath("sub/inner.txt"), 1);
    EXPECT_EQ(core::listFolderFiles(dir.path()), (QStringList{".hidden", "A.doc", "b.txt"}));
    EXPECT_EQ(core::listFolderFiles(dir.path() + "/"), (QStringList{".hidden", "A.doc", "b.txt"}));
    EXPECT_TRUE(core::listFolderFiles(dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(core::listFolderFiles(QString()).isEmpty());
}

TEST(FileSelection, OpenedSizeIsSixtyFourBitAndMissingFilesHaveNone)
{
    QTemporaryDir dir;
    // Sparse: 5 GiB + 3 bytes, beyond both 32-bit totals.
    const qint64 big = (qint64{5} << 30) + 3;
    writeFile(dir.filePath("big"), big);
    // 5 GiB + 3 is 5368709123, past both the signed and the unsigned 32-bit limits. A missing path
    // and a folder both give no size.
    EXPECT_EQ(core::openedFileSize(dir.filePath("big")), std::optional<std::uint64_t>(big));
    EXPECT_EQ(core::openedFileSize(dir.filePath("nothing")), std::nullopt);
    EXPECT_EQ(core::openedFileSize(dir.path()), std::nullopt);

    writeFile(dir.filePath("small"), 10);
    // Sizes come back in the order the names were given. A missing name gets nullopt and adds
    // nothing to the total, so it is 5368709123 + 10 = 5368709133.
    core::FilesSizeJob job(dir.path(), {"big", "gone", "small"});
    const core::FilesSizeResult r = job.run();
    ASSERT_EQ(r.sizes.size(), 3u);
    EXPECT_EQ(r.sizes[0], std::optional<std::uint64_t>(big));
    EXPECT_EQ(r.sizes[1], std::nullopt);
    EXPECT_EQ(r.sizes[2], std::optional<std::uint64_t>(10));
    EXPECT_EQ(r.total, static_cast<std::uint64_t>(big) + 10);

    core::JobCallbacks stop;
    stop.cancelled = [] { return true; };
    // A cancel poll that answers true makes run throw, even on a job that has already run once.
    EXPECT_THROW(job.run(stop), crypto::CancelledError);
}

#ifdef Q_OS_UNIX
TEST(FileSelection, NamedPipeWithoutWriterDoesNotBlock)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Under POSIX, opening a FIFO for reading waits for a writer. The size must come back as 0 at
    // once, and the listing counts the pipe as a file because it is not a folder.
    EXPECT_EQ(core::openedFileSize(dir.filePath("pipe")), std::optional<std::uint64_t>(0));
    EXPECT_EQ(core::listFolderFiles(dir.path()), QStringList{"pipe"});
}

// Entries whose reading waits on outside input are told apart without opening them.
TEST(FileSelection, NotARegularFileReason)
{
    QTemporaryDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("pipe"), dir.filePath("link-to-pipe")));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(dir.filePath("s"));
    // addr was zero-filled, so a path strictly shorter than sun_path keeps its terminating zero
    // after the memcpy.
    ASSERT_LT(static_cast<std::size_t>(sockPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), static_cast<std::size_t>(sockPath.size()));
    // Binding creates the socket entry "s" in the folder, which is what the check below inspects.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // The link gives the pipe's reason, so links are followed. A plain file, a folder and a
    // missing path all give an empty reason.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {dir.filePath("pipe"), "it is a named pipe, not a regular file"},
        {dir.filePath("link-to-pipe"), "it is a named pipe, not a regular file"},
        {dir.filePath("s"), "it is a socket, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir.filePath("plain"), ""},
        {dir.path(), ""},
        {dir.filePath("missing"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::notARegularFileReason(c.path).english(), c.reason) << c.path.toStdString();
    ::close(sock);
}
#endif

TEST(FileSelection, ButtonsRule)
{
    // From the cases: encode needs both texts non-empty and exactly equal, letter case included,
    // so "ключ" and "КЛЮЧ" differ. Decode needs only both non-empty.
    struct Case {
        const char16_t* one;
        const char16_t* two;
        bool encode;
        bool decode;
    };
    const Case cases[] = {
        {u"", u"", false, false},       {u"key", u"", false, false},     {u"", u"key", false, false},
        {u"key", u"key", true, true},   {u"key", u"Key", false, true},   {u"key", u"other", false, true},
        {u"ключ", u"ключ", true, true}, {u"ключ", u"КЛЮЧ", false, true},
    };
    for (const Case& c : cases) {
        const auto b = core::actionButtons(QStringView(c.one), QStringView(c.two));
        EXPECT_EQ(b.encode, c.encode) << QString::fromUtf16(c.one).toStdString() << " / "
                                      << QString::fromUtf16(c.two).toStdString();
        EXPECT_EQ(b.decode, c.decode);
    }
}

TEST(FileSelection, TrailingDelimiter)
{
    const QString sep = QDir::separator();
    // An empty path becomes the bare separator. A separator is added only when missing, and a path
    // already ending in '/' is kept as it is.
    EXPECT_EQ(core::withTrailingDelimiter(QString()), sep);
    EXPECT_EQ(core::withTrailingDelimiter("/tmp"), "/tmp" + sep);
    EXPECT_EQ(core::withTrailingDelimiter("/tmp/"), "/tmp/");
    EXPECT_EQ(core::withTrailingDelimiter(sep), sep);
}

} // namespace
