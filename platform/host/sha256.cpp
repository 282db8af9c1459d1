// libcrypto by dlopen: its functions looked up once, the SHA-256 method and the HMAC fetched once.
#include "platform/host/sha256.h"
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/params.h>
#include "platform/host/detail/seal_key.h"

// Computes SHA-256 digests and HMAC-SHA-256 seals through a table of libcrypto function pointers.
// Sha256 and Seal each own one library context and a flag that becomes true only after a
// successful init. Each later step runs only while that flag holds, so one failure carries through
// to finish. The seal key is a single process-wide vector that must be in place before a Seal is
// constructed, because only the constructor hands it to the library.
static_assert(OPENSSL_VERSION_MAJOR == 3, "libcrypto.so.3 is loaded by that name");

namespace platform {

namespace {

struct Crypto {
    decltype(&EVP_MD_fetch) mdFetch;
    decltype(&EVP_MD_CTX_new) mdNew;
    decltype(&EVP_MD_CTX_free) mdFree;
    decltype(&EVP_DigestInit_ex) digestInit;
    decltype(&EVP_DigestUpdate) digestUpdate;
    decltype(&EVP_DigestFinal_ex) digestFinal;
    decltype(&EVP_MAC_fetch) macFetch;
    decltype(&EVP_MAC_CTX_new) macNew;
    decltype(&EVP_MAC_CTX_free) macFree;
    decltype(&EVP_MAC_init) macInit;
    decltype(&EVP_MAC_update) macUpdate;
    decltype(&EVP_MAC_final) macFinal;
    EVP_MD* sha256 = nullptr;
    EVP_MAC* hmac = nullptr;
};

// F is deduced from the field passed in, so the cast takes the type the OpenSSL header declares
// for that function.
template <class F>
bool look(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

Crypto* load() {
    void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Crypto c;
    // The chain stops at the first missing symbol and leaves the later pointers null; the fetches
    // below therefore depend on `found`.
    const bool found = look(library, "EVP_MD_fetch", c.mdFetch) && look(library, "EVP_MD_CTX_new", c.mdNew) &&
                       look(library, "EVP_MD_CTX_free", c.mdFree) && look(library, "EVP_DigestInit_ex", c.digestInit) &&
                       look(library, "EVP_DigestUpdate", c.digestUpdate) && look(library, "EVP_DigestFinal_ex", c.digestFinal) &&
                       look(library, "EVP_MAC_fetch", c.macFetch) && look(library, "EVP_MAC_CTX_new", c.macNew) &&
                       look(library, "EVP_MAC_CTX_free", c.macFree) && look(library, "EVP_MAC_init", c.macInit) &&
                       look(library, "EVP_MAC_update", c.macUpdate) && look(library, "EVP_MAC_final", c.macFinal);
    if (found) c.sha256 = c.mdFetch(nullptr, "SHA256", nullptr);
    if (found && c.sha256 != nullptr) c.hmac = c.macFetch(nullptr, "HMAC", nullptr);
    // Kept loaded for the rest of the run, as a library linked in would be.
    return found && c.sha256 != nullptr && c.hmac != nullptr ? &c : nullptr;
}

// Thread-safe: the walk's workers may be the first to hash.
Crypto* crypto() {
    // A failed load is cached as null too, so it is not tried again during the run.
    static Crypto* const c = load();
    return c;
}

std::vector<uint8_t>& key() {
    static std::vector<uint8_t> k;
    return k;
}

// The writes go through a volatile pointer because the compiler could otherwise drop them as dead
// stores ahead of clear().
void wipe(std::vector<uint8_t>& bytes) {
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

}  // namespace

bool cryptoAvailable() { return crypto() != nullptr; }

Sha256::Sha256() : context_(nullptr), sound_(false) {
    if (Crypto* c = crypto()) {
        context_ = c->mdNew();
        restart();
    }
}

Sha256::~Sha256() {
    // A non-null context proves that crypto() succeeded earlier, so its result needs no check
    // here.
    if (context_ != nullptr) crypto()->mdFree(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::restart() {
    // Reuses the same context and also clears an earlier failure, since the flag is set afresh.
    sound_ = context_ != nullptr && crypto()->digestInit(static_cast<EVP_MD_CTX*>(context_), crypto()->sha256, nullptr) == 1;
}

void Sha256::add(const void* bytes, size_t n) {
    sound_ = sound_ && crypto()->digestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, n) == 1;
}

bool Sha256::finish(std::array<uint8_t, 32>& digest) {
    unsigned length = 0;
    // The context is finalised here, so restart() must come before bytes of another message are
    // added.
    sound_ = sound_ && crypto()->digestFinal(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) == 1 && length == 32;
    return sound_;
}

bool sealKeySet() { return !key().empty(); }

namespace detail {

void keepSealKey(std::vector<uint8_t> bytes) {
    // Zeroes the old key first, since the move assignment may free its buffer. An empty `bytes`
    // leaves no key set.
    wipe(key());
    key() = std::move(bytes);
}

}  // namespace detail

Seal::Seal() : context_(nullptr), sound_(false) {
    Crypto* c = sealKeySet() ? crypto() : nullptr;
    if (c == nullptr) return;
    context_ = c->macNew(c->hmac);
    char digest[] = "SHA256";
    // The size leaves out the terminating zero: the array has 7 bytes, the name 6. The entry with
    // a null key ends the list.
    const OSSL_PARAM params[] = {{OSSL_MAC_PARAM_DIGEST, OSSL_PARAM_UTF8_STRING, digest, sizeof digest - 1, OSSL_PARAM_UNMODIFIED},
                                 {nullptr, 0, nullptr, 0, 0}};
    sound_ = context_ != nullptr && c->macInit(static_cast<EVP_MAC_CTX*>(context_), key().data(), key().size(), params) == 1;
}

Seal::~Seal() {
    if (context_ != nullptr) crypto()->macFree(static_cast<EVP_MAC_CTX*>(context_));
}

void Seal::add(const void* bytes, size_t n) {
    sound_ = sound_ && crypto()->macUpdate(static_cast<EVP_MAC_CTX*>(context_), static_cast<const unsigned char*>(bytes), n) == 1;
}

bool Seal::finish(std::array<uint8_t, 32>& mac) {
    size_t length = 0;
    sound_ = sound_ && crypto()->macFinal(static_cast<EVP_MAC_CTX*>(context_), mac.data(), &length, mac.size()) == 1 && length == 32;
    return sound_;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    // Differences gather without an early exit: 0x0F against 0x0E sets bit 0, and no later byte
    // can clear it. With n = 0 the result is true.
    uint8_t differ = 0;
    for (size_t i = 0; i < n; ++i) differ |= a[i] ^ b[i];
    return differ == 0;
}

}  // namespace platform
