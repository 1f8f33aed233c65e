/*
 * Reads and writes whole files byte for byte, and lists a folder's names without their paths.
 */
#include "support/folder_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace test_support {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A missing file gives the same empty string as an empty one.
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified; sorting lets listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
