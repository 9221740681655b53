#include "algorithm_lists.h"

#include <QComboBox>

namespace zelkora::app {

namespace {

// The window's ownership order of the algorithms.
constexpr const char* kCipherOrder[] = {"Blowfish", "Cast128",  "DES",     "3DES",   "Ice",    "Thin Ice", "Ice2",
                                        "Cast256",  "IDEA",     "Mars",    "Misty1", "RC2",    "RC4",      "RC5",
                                        "RC6",      "Rijndael", "Serpent", "Tea",    "Twofish"};
constexpr const char* kHashOrder[] = {"Tiger",      "SHA512",     "SHA384", "SHA256", "SHA1",
                                      "RipeMD-160", "RipeMD-128", "MD5",    "MD4",    "Haval (256bit, 5 passes)"};

QString fromView(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Inserts an entry keeping the list sorted without regard to case.
void insertSorted(QComboBox* box, const QString& text, int id)
{
    int at = 0;
    while (at < box->count() && QString::compare(box->itemText(at), text, Qt::CaseInsensitive) <= 0)
        ++at;
    box->insertItem(at, text, id);
}

bool entryOk(const QComboBox* box, int& index)
{
    if (index < 0)
        index = box->currentIndex();
    return index >= 0 && index < box->count() && box->itemData(index).isValid();
}

} // namespace

AlgorithmLists::AlgorithmLists(bool allAlgorithms) : allAlgorithms_(allAlgorithms)
{
    for (const char* name : kCipherOrder) {
        const std::string_view n(name);
        if (!allAlgorithms_ && (n == "RC5" || n == "RC6"))
            continue;
        if (const crypto::CipherInfo* info = crypto::catalogue::findCipher(n))
            ciphers_.push_back(info);
    }
    for (const char* name : kHashOrder) {
        if (const crypto::HashInfo* info = crypto::catalogue::findHash(name))
            hashes_.push_back(info);
    }
}

void AlgorithmLists::fillCipherBox(QComboBox* box) const
{
    const QSignalBlocker block(box);
    box->clear();
    for (const crypto::CipherInfo* info : ciphers_)
        insertSorted(box, displayName(*info), info->id);
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
}

void AlgorithmLists::fillHashBox(QComboBox* box) const
{
    const QSignalBlocker block(box);
    box->clear();
    for (const crypto::HashInfo* info : hashes_)
        insertSorted(box, displayName(*info), info->id);
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
}

const crypto::CipherInfo* AlgorithmLists::cipherAt(const QComboBox* box, int index)
{
    if (!entryOk(box, index))
        return nullptr;
    return &crypto::catalogue::cipherById(box->itemData(index).toInt());
}

const crypto::HashInfo* AlgorithmLists::hashAt(const QComboBox* box, int index)
{
    if (!entryOk(box, index))
        return nullptr;
    return &crypto::catalogue::hashById(box->itemData(index).toInt());
}

int AlgorithmLists::findCipher(const QComboBox* box, const QString& name)
{
    const crypto::CipherInfo* info = crypto::catalogue::findCipher(name.toStdString());
    if (!info || displayName(*info) != name)
        return -1;
    return box->findData(info->id);
}

int AlgorithmLists::findHash(const QComboBox* box, const QString& name)
{
    const crypto::HashInfo* info = crypto::catalogue::findHash(name.toStdString());
    if (!info || displayName(*info) != name)
        return -1;
    return box->findData(info->id);
}

QString AlgorithmLists::displayName(const crypto::CipherInfo& info)
{
    return fromView(info.algorithm);
}

QString AlgorithmLists::displayName(const crypto::HashInfo& info)
{
    return fromView(info.algorithm);
}

int effectiveKeyBytes(const crypto::CipherInfo& cipher, const crypto::HashInfo& hash)
{
    return (cipher.maxKeySize < hash.hashSize ? cipher.maxKeySize : hash.hashSize) / 8;
}

} // namespace zelkora::app
