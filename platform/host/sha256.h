// SHA-256 and HMAC-SHA-256 taken in pieces, through libcrypto (which uses the CPU's SHA
// instructions): file contents, the tracker file that a details file names, and the seal of a
// details file. libcrypto is loaded at the first use, so that a run that hashes nothing never
// maps it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

// Whether libcrypto can be loaded (loading it when it is not yet).
bool cryptoAvailable();

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const void* bytes, size_t n);
    // The digest of what was added; false when libcrypto failed on the way (or is missing).
    bool finish(std::array<uint8_t, 32>& digest);
    // Starts again, for the next file.
    void restart();

private:
    void* context_;
    bool sound_;
};

// Whether QUILLMARK_KEY named a key file that readMachineConfig took.
bool sealKeySet();

// HMAC-SHA-256 keyed by that key file's bytes, which never leave the platform.
class Seal {
public:
    Seal();
    ~Seal();
    Seal(const Seal&) = delete;
    Seal& operator=(const Seal&) = delete;
    void add(const void* bytes, size_t n);
    // False without a key, or when libcrypto failed on the way.
    bool finish(std::array<uint8_t, 32>& mac);

private:
    void* context_;
    bool sound_;
};

// Whether two byte strings of `n` bytes are equal, in a time that does not tell where they differ.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n);

}  // namespace platform
