// SHA-256 taken in pieces (libcrypto), for what the tracker layer hashes whole: a tracker file
// named by the details file saved after it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const void* bytes, size_t n);
    // The digest of what was added; false when libcrypto failed on the way.
    bool finish(std::array<uint8_t, 32>& digest);

private:
    void* context_;
    bool sound_;
};

}  // namespace platform
