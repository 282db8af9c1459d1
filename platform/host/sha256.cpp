#include "platform/host/sha256.h"
#include <openssl/evp.h>

namespace platform {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    sound_ = context_ != nullptr && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::add(const void* bytes, size_t n) {
    sound_ = sound_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, n) == 1;
}

bool Sha256::finish(std::array<uint8_t, 32>& digest) {
    unsigned length = 0;
    sound_ = sound_ && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) == 1 && length == 32;
    return sound_;
}

}  // namespace platform
