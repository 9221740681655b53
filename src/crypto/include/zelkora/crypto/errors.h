#pragma once

#include <stdexcept>
#include <string>

namespace zelkora::crypto {

// The messages are fixed English texts; callers show them as they are.
inline constexpr const char* kMsgHashNotInitialized = "Hash not initialized";
inline constexpr const char* kMsgInvalidKeySize = "Invalid key size";
inline constexpr const char* kMsgHashDigestAlloc = "Unable to allocate sufficient memory for hash digest";
inline constexpr const char* kMsgCipherNotInitialized = "Cipher not initialized";
inline constexpr const char* kMsgCancelled = "Operation cancelled";

class CryptoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HashError : public CryptoError {
  public:
    using CryptoError::CryptoError;
};

class CipherError : public CryptoError {
  public:
    using CryptoError::CryptoError;
};

class BlockCipherError : public CipherError {
  public:
    using CipherError::CipherError;
};

// Raised by the stream operations when the between-chunks callback asks to stop.
class CancelledError : public CryptoError {
  public:
    CancelledError() : CryptoError(kMsgCancelled) {}
};

} // namespace zelkora::crypto
