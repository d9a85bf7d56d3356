// The fast backend behind inflate_entry (fast_inflater_isal.cpp where ISA-L
// is built in, else fast_inflater_none.cpp). It reports any fault as
// STEP_FAILED without a reason: zlib then decodes the entry again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pac/archive_input.h"

namespace qymorvint {

// What one call of a backend's step did.
enum InflateStep {
  STEP_ENDED,        // the stream ended, its check value correct
  STEP_OUTPUT_FULL,  // the room is full and the stream goes on
  STEP_FAILED,       // the data are damaged (or the fast backend gave up)
  STEP_INPUT_ENDED   // the archive ended inside the stream
};

struct FastInflater;

// True where a fast backend is built in.
bool fast_inflater_built();

// nullptr when the platform has no fast backend or its state cannot be had.
FastInflater* create_fast_inflater();
void destroy_fast_inflater(FastInflater* state);

// Starts a new entry at the input's position.
void fast_inflater_begin(FastInflater* state);

// The Adler-32 of the entry's bytes, once STEP_ENDED checked it.
uint32_t fast_inflater_adler32(const FastInflater* state);

// Decodes into out[0, size) from the input; *produced tells the bytes put
// there. At STEP_ENDED the input stands on the byte after the stream.
InflateStep fast_inflate_step(FastInflater* state, ArchiveInput* input,
                              unsigned char* out, size_t size,
                              size_t* produced);

}  // namespace qymorvint
