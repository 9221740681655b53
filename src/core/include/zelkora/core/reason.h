#pragma once

// Why a file's job failed (or what a success should remark), as a code with
// its arguments instead of a sentence: the window shows it in its language
// from the message catalogue, the command line in English. Each code's value is
// the number of its message id (ReasonCode::OutputFolderMissing is "IDS_200").

#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace zelkora::core {

enum class ReasonCode : int {
    None = 0,
    // The plan and the output folder
    OutputFolderMissing = 200,
    OutputNotFolder = 201,
    SuffixHasSeparator = 202,
    SuffixHasNul = 203,
    ResultLeavesFolder = 204,
    SameFileEarlier = 205,
    ResultIsSource = 206,
    ResultOverwritesSource = 207,
    ResultTwice = 208,
    ResultExists = 209,
    NotEnoughSpace = 210,
    Cancelled = 211,
    // The source
    WriteProtected = 212,
    HardLinks = 213,
    ChangedSincePlan = 214,
    AlreadyEncryptedInPlace = 215,
    AlreadyDecryptedInPlace = 216,
    InUse = 217,
    DanglingLink = 218,
    FileMissing = 219,
    SymbolicLink = 220,
    IsFolder = 221,
    IsFolderNotRegular = 222,
    IsNamedPipe = 223,
    IsSocket = 224,
    IsDevice = 225,
    NotRegularFile = 226,
    OpenPermissionDenied = 227,
    CannotOpen = 228,
    CannotReadIt = 229,
    CannotRead = 230,
    CannotReadAgain = 231,
    FileChanged = 232,
    FileChangedNotDeleted = 233,
    UnrepresentableName = 234,
    // The format
    NotSealed = 235,
    NoCipherOrHash = 236,
    ClassicNeedsAlgorithms = 237,
    NoCipher = 238,
    TooShortForHeader = 239,
    NoImplementationChosen = 240,
    NoImplementation = 241,
    SealedFailure = 242,
    SealedNewerVersion = 243,
    SealedUnknownCipher = 244,
    SealedKdfTooCostly = 245,
    SealedKdfOutOfMemory = 246,
    SealedKdfFailed = 247,
    SealedKdfSettings = 248,
    SealedCipherNotNameable = 249,
    SealedBiasedKeystream = 250,
    SealedShortKey = 251,
    // The result (and the backup beside the source)
    CreatePermissionDenied = 252,
    CreateBackupPermissionDenied = 253,
    CreateFolderMissing = 254,
    CreateBackupFolderMissing = 255,
    CreateNoTemporaryName = 256,
    CreateBackupNoTemporaryName = 257,
    CannotCreate = 258,
    CannotCreateBackup = 259,
    CannotWrite = 260,
    CannotWriteBackup = 261,
    CannotSetPermissions = 262,
    CannotSetBackupPermissions = 263,
    CannotWriteToDisk = 264,
    CannotWriteBackupToDisk = 265,
    FolderNotDurable = 266,
    BackupFolderNotDurable = 267,
    CannotPutInPlace = 268,
    CannotPutBackupInPlace = 269,
    EveryNameTaken = 270,
    EveryBackupNameTaken = 271,
    OldFileNotReplaced = 272,
    CannotRename = 273,
    JournalNotDurable = 274,
    BackupRenamed = 275,
    SourceNotDeleted = 276,
    // Standard streams, the system's words alone, and failures of the program itself
    CannotReadStandardInput = 277,
    CannotWriteStandardOutput = 278,
    SystemError = 279,
    Internal = 280,
    CannotReadNamed = 281,
    HashUnavailable = 298,
    // A replace on a system that replaces no open file
    PutInPlaceInUse = 300,
    PutInPlaceChanged = 301,
};

// Every code but None, in order.
const std::vector<ReasonCode>& allReasonCodes();

struct Reason {
    ReasonCode code = ReasonCode::None;
    QStringList args;    // names, paths and numbers, shown as they are
    int systemError = 0; // the system's error number (errno) the sentence ends with
    QString systemText;  // the system's own words instead, where it gives no number

    Reason() = default;
    Reason(ReasonCode c, QStringList a = {}) : code(c), args(std::move(a)) {}
    // The sentence ends with the system's reason for error (an errno value).
    static Reason system(ReasonCode c, QStringList a, int error);
    // The sentence ends with text, the system's own words.
    static Reason systemWords(ReasonCode c, QStringList a, QString text);
    // A failed Qt file operation: the error number (errno saved right after it) when the
    // device's words are the system's words for it, else the device's words.
    static Reason fromDevice(ReasonCode c, QStringList a, const QString& deviceWords, int error);

    bool isEmpty() const { return code == ReasonCode::None; }
    bool operator==(const Reason& o) const = default;

    // The English sentence, with the system's own words for an error number.
    QString english() const;
    // The sentence in the language lookup gives texts by message id in.
    QString text(const std::function<QString(const QString& id)>& lookup) const;
};

// One message of the catalogue: a code's sentence or a system error's words (UTF-8).
struct ReasonText {
    const char* id;
    const char* russian;
    const char* english;
};
std::span<const ReasonText> reasonTexts();

// The message id of a code ("IDS_200").
QString reasonTextId(ReasonCode code);
// The message id that names an error number, or empty (shown as a numbered system error).
QString systemErrorTextId(int error);
// The error numbers with a message id of their own, and the id of any other.
const std::vector<int>& namedSystemErrors();
inline constexpr const char* kOtherSystemErrorId = "IDS_299";
// The system's own words for an error number.
QString systemMessage(int error);
#ifdef _WIN32
// The error number that means the same as a Windows error code, or 0.
int errorFromWindows(unsigned long code);
#endif

// A failure that carries its reason; what() is the English sentence.
class ReasonError : public std::runtime_error {
  public:
    explicit ReasonError(Reason reason) : std::runtime_error(reason.english().toStdString()), reason_(std::move(reason))
    {
    }
    const Reason& reason() const noexcept { return reason_; }

  private:
    Reason reason_;
};

} // namespace zelkora::core
