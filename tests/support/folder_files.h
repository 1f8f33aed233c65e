// Whole files and folder listings for the tests that run the built programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, sorted: to see that nothing is left behind.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

}  // namespace test_support
