// The catalogs of translations built into the Windows programs, generated
// from the PO files at build time (cmake/po_to_cpp.cmake).
#pragma once

#include <cstddef>

struct BuiltInText {
  const char* original;  // the English text, the key
  const char* translated;
};

struct BuiltInCatalog {
  const char* language;  // the PO file's name: ja, pt_BR, ...
  const BuiltInText* texts;
  size_t count;
};

extern const BuiltInCatalog BUILT_IN_CATALOGS[];
extern const size_t BUILT_IN_CATALOG_COUNT;
