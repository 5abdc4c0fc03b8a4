// Whole files for tests: read back, written, listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; empty when it can't be read.
std::vector<uint8_t> readBytes(const std::string& path);
// The file's bytes as a string; empty when it can't be read.
std::string readFile(const std::string& path);

// Writes the whole file anew; false when that fails.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeFile(const std::string& path, const std::string& text);

// The names in a folder, sorted (hidden ones too), one space between.
std::string folderListing(const std::string& folder);
