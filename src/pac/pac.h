// The reader of PAC archives, version 3: the one header through which the
// programs, the tests and the bindings reach an archive. It prints nothing
// and holds no global state; failures come back as a Status.
//
//   open_pac_archive          open a file and check its header
//   decode_entries, run_pipeline
//                             scan the entries in order (or through an
//                             index), decoded on one thread and handed to
//                             a consumer on another
//   inflate_entry             decode the entry at an input's position
//   load_index, save_index    the index of an archive in the cache folder
//   detect_extension          an entry's type from its first bytes
//
// ahead_handshake.h and fast_inflater.h are the reader's own.
#pragma once

#include "pac/archive_input.h"
#include "pac/content_type.h"
#include "pac/digest.h"
#include "pac/entry_bytes.h"
#include "pac/entry_inflater.h"
#include "pac/index.h"
#include "pac/pac_header.h"
#include "pac/pipeline.h"
#include "pac/scan.h"
