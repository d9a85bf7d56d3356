#include "qymorvint/qymorvint.h"
namespace qymorvint {
const char* library_version() { return QYMORVINT_VERSION; }
struct EntryReader::State {};
struct Archive::State { std::string path; };
EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryReader::~EntryReader() = default;
Status EntryReader::read(void*, size_t, size_t*) { return failure(CAUSE_NOT_SUPPORTED); }
uint64_t EntryReader::size() const { return 0; }
uint64_t EntryReader::position() const { return 0; }
Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::~Archive() = default;
Status Archive::open(const std::string& path, const OpenOptions&, std::unique_ptr<Archive>*, NameMapError*) { return failure(CAUSE_NOT_SUPPORTED, path); }
const std::string& Archive::path() const { return state_->path; }
uint32_t Archive::entry_count() const { return 0; }
bool Archive::indexed() const { return false; }
Status Archive::entry(uint32_t, EntryInfo*) { return failure(CAUSE_NOT_SUPPORTED); }
Status Archive::entries(std::vector<EntryInfo>*) { return failure(CAUSE_NOT_SUPPORTED); }
Status Archive::read_entry(uint32_t, std::string*) { return failure(CAUSE_NOT_SUPPORTED); }
Status Archive::open_entry(uint32_t, std::unique_ptr<EntryReader>*) { return failure(CAUSE_NOT_SUPPORTED); }
Status Archive::extract(const std::string&, const ExtractSettings&, ExtractSummary*) { return failure(CAUSE_NOT_SUPPORTED); }
Status pack(const std::string&, const std::vector<std::string>&, const PackSettings&, PackSummary*, NameMapError*) { return failure(CAUSE_NOT_SUPPORTED); }
}
