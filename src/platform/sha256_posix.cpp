// SHA-256 by nettle.
#include <nettle/sha2.h>

#include <new>

#include "platform/platform.h"

namespace qymorvint {

namespace {

// Both checks keep the placement construction into Sha256::state within its size and alignment.
static_assert(sizeof(sha256_ctx) <= sizeof(Sha256::state),
              "nettle's state fits in Sha256::state");
static_assert(alignof(sha256_ctx) <= alignof(Sha256),
              "Sha256::state is aligned for nettle's state");

sha256_ctx* context_of(Sha256* hash) {
  // std::launder is needed because start_sha256 placement-constructs a sha256_ctx in the byte
  // buffer, so this is valid only after start_sha256.
  return std::launder(reinterpret_cast<sha256_ctx*>(hash->state));
}

}  // namespace

Sha256::~Sha256() {}

Status start_sha256(Sha256* hash) {
  // Must run before any add_to_sha256 or finish_sha256 on this hash.
  new (hash->state) sha256_ctx;
  sha256_init(context_of(hash));
  hash->started = true;
  hash->error = 0;
  return Status();
}

void add_to_sha256(Sha256* hash, const void* data, size_t size) {
  sha256_update(context_of(hash), size, static_cast<const uint8_t*>(data));
}

Status finish_sha256(Sha256* hash, unsigned char digest[SHA256_SIZE]) {
  sha256_digest(context_of(hash), SHA256_SIZE, digest);
  hash->started = false;
  return Status();
}

}  // namespace qymorvint
