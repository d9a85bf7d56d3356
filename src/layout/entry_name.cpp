/*
 * Builds entry file names and reads them back. compose_output_prefix and make_name_format give the
 * pieces that format_entry_name joins, while stem_of_folder and parse_entry_number read a folder's
 * names with the same rule of dropping the archive name's last four characters.
 */
#include "layout/entry_name.h"

#include <cstdlib>
#include <cstring>

#include "pac/pac.h"
#include "platform/platform.h"

namespace qymorvint {

OutputNames compose_output_prefix(const std::string& archive_path,
                                  const std::string& output_directory) {
  size_t base = base_name_offset(archive_path);
  std::string name = archive_path.substr(base);
  std::string parent = archive_path.substr(0, base);
  if (!output_directory.empty()) {
    parent = output_directory;
    // Adds a separator unless output_directory already ends in one, its base name then being
    // empty.
    if (base_name_offset(parent) != parent.size()) parent += PATH_SEPARATOR;
  }
  OutputNames names;
  names.directory = parent + "#" + name + "#";
  // data.pac gives the stem data; a name like ab gives an empty stem.
  std::string stem = name.size() >= 4 ? name.substr(0, name.size() - 4) : "";
  names.prefix = names.directory + PATH_SEPARATOR + stem;
  return names;
}

NameFormat make_name_format(const std::string& prefix, uint32_t entry_count) {
  int width = 0;
  // 120 entries give width 3, so entry 7 becomes 007; an entry count of 0 gives width 0 and no
  // padding.
  for (uint32_t rest = entry_count; rest != 0; rest /= 10) ++width;
  return NameFormat{prefix, width};
}

std::string format_entry_name(const NameFormat& format, uint32_t index,
                              const char* extension) {
  std::string number = std::to_string(index);
  if (number.size() < static_cast<size_t>(format.width)) {
    number.insert(0, format.width - number.size(), '0');
  }
  return format.prefix + number + "." + extension;
}

std::string stem_of_folder(const std::string& folder_name) {
  if (folder_name.size() < 2 || folder_name.front() != '#' ||
      folder_name.back() != '#') {
    return std::string();
  }
  std::string archive_name = folder_name.substr(1, folder_name.size() - 2);
  return archive_name.size() >= 4
             ? archive_name.substr(0, archive_name.size() - 4)
             : std::string();
}

unsigned long parse_entry_number(const std::string& name,
                                 const std::string& stem) {
  // At least the stem, one digit, a dot and a three-character extension. With stem data and ogg in
  // the table, data007.ogg gives 7.
  if (name.size() < stem.size() + 5 || name.compare(0, stem.size(), stem) != 0)
    return 0;
  if (name[name.size() - 4] != '.' ||
      !is_known_extension(name.substr(name.size() - 3))) {
    return 0;
  }
  std::string digits = name.substr(stem.size(), name.size() - 4 - stem.size());
  // Empty digits cannot reach here, the length check having left at least one.
  if (digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

}  // namespace qymorvint
