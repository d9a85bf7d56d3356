// No fast backend on this platform: zlib decodes every entry.
#include "pac/fast_inflater.h"

namespace qymorvint {

bool fast_inflater_built() { return false; }

FastInflater* create_fast_inflater() { return nullptr; }

void destroy_fast_inflater(FastInflater*) {}

uint32_t fast_inflater_adler32(const FastInflater*) { return 1; }

void fast_inflater_begin(FastInflater*) {}

InflateStep fast_inflate_step(FastInflater*, ArchiveInput*, unsigned char*,
                              size_t, size_t* produced) {
  *produced = 0;
  return STEP_FAILED;
}

}  // namespace qymorvint
