#pragma once

#include <QString>

#include <vector>

#include "zelkora/crypto/catalogue.h"

class QComboBox;

namespace zelkora::app {

// The algorithms the window offers and the drop-down lists that carry them. An
// entry's text is the algorithm's display name and its data the algorithm's
// catalogue id, so the entry keeps naming its algorithm whatever happens to
// the texts. The lists keep themselves sorted by name without regard to case.
class AlgorithmLists {
  public:
    // allAlgorithms: RC5 and RC6 are offered too.
    explicit AlgorithmLists(bool allAlgorithms);

    bool allAlgorithms() const { return allAlgorithms_; }
    // In the window's ownership order.
    const std::vector<const crypto::CipherInfo*>& ciphers() const { return ciphers_; }
    const std::vector<const crypto::HashInfo*>& hashes() const { return hashes_; }

    void fillCipherBox(QComboBox* box) const;
    void fillHashBox(QComboBox* box) const;

    // The algorithm of a list's entry (the current one for index -1); null for no entry.
    static const crypto::CipherInfo* cipherAt(const QComboBox* box, int index = -1);
    static const crypto::HashInfo* hashAt(const QComboBox* box, int index = -1);
    // The entry of a list that carries the algorithm of that exact display name; -1 when none.
    static int findCipher(const QComboBox* box, const QString& displayName);
    static int findHash(const QComboBox* box, const QString& displayName);

    static QString displayName(const crypto::CipherInfo& info);
    static QString displayName(const crypto::HashInfo& info);

  private:
    bool allAlgorithms_;
    std::vector<const crypto::CipherInfo*> ciphers_;
    std::vector<const crypto::HashInfo*> hashes_;
};

// The effective key size in bytes: the smaller of the cipher's largest key and the hash's digest.
int effectiveKeyBytes(const crypto::CipherInfo& cipher, const crypto::HashInfo& hash);

} // namespace zelkora::app
