// SHA-256 by the system's BCrypt.
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <winternl.h>

#include <cstring>

#include "platform/platform.h"

namespace qymorvint {

namespace {

static_assert(sizeof(BCRYPT_HASH_HANDLE) <= sizeof(Sha256::state),
              "a hash handle fits in Sha256::state");

struct Provider {
  BCRYPT_ALG_HANDLE handle = NULL;
  NTSTATUS status = 0;
};

// Opened once for the whole run and shared by every hash; BCrypt lets
// threads create hashes of one provider at once.
const Provider& sha256_provider() {
  static const Provider provider = [] {
    Provider opened;
    opened.status = BCryptOpenAlgorithmProvider(
        &opened.handle, BCRYPT_SHA256_ALGORITHM, NULL, 0);
    return opened;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE handle_of(const Sha256* hash) {
  BCRYPT_HASH_HANDLE handle;
  std::memcpy(&handle, hash->state, sizeof(handle));
  return handle;
}

void set_handle(Sha256* hash, BCRYPT_HASH_HANDLE handle) {
  std::memcpy(hash->state, &handle, sizeof(handle));
}

// The system error number for a failed BCrypt call.
int error_of(NTSTATUS status) {
  int error = static_cast<int>(RtlNtStatusToDosError(status));
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

void end_hash(Sha256* hash) {
  if (hash->started) BCryptDestroyHash(handle_of(hash));
  hash->started = false;
}

}  // namespace

Sha256::~Sha256() { end_hash(this); }

Status start_sha256(Sha256* hash) {
  end_hash(hash);
  hash->error = 0;
  const Provider& provider = sha256_provider();
  if (!BCRYPT_SUCCESS(provider.status))
    return failure(CAUSE_NO_MEMORY, std::string(), error_of(provider.status));
  BCRYPT_HASH_HANDLE handle = NULL;
  // No object buffer: the system allocates the hash's own.
  NTSTATUS status =
      BCryptCreateHash(provider.handle, &handle, NULL, 0, NULL, 0, 0);
  if (!BCRYPT_SUCCESS(status))
    return failure(CAUSE_NO_MEMORY, std::string(), error_of(status));
  set_handle(hash, handle);
  hash->started = true;
  return Status();
}

void add_to_sha256(Sha256* hash, const void* data, size_t size) {
  // BCryptHashData takes at most 4 GiB less a byte at a time.
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0 && hash->error == 0) {
    ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    NTSTATUS status = BCryptHashData(
        handle_of(hash), const_cast<unsigned char*>(bytes), piece, 0);
    if (!BCRYPT_SUCCESS(status)) hash->error = error_of(status);
    bytes += piece;
    size -= piece;
  }
}

Status finish_sha256(Sha256* hash, unsigned char digest[SHA256_SIZE]) {
  if (hash->error == 0) {
    NTSTATUS status = BCryptFinishHash(handle_of(hash), digest, SHA256_SIZE, 0);
    if (!BCRYPT_SUCCESS(status)) hash->error = error_of(status);
  }
  end_hash(hash);
  if (hash->error != 0)
    return failure(CAUSE_NO_MEMORY, std::string(), hash->error);
  return Status();
}

}  // namespace qymorvint
