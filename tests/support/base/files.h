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

// A stand-in for /dev/full made in `folder` (a test's scratch folder): a
// character device that takes an open and fails every write with ENOSPC, for
// writes that fail part way. The path; or empty when this process may not
// make devices (it takes root: the test may skip then), and when root can't
// make one the test fails.
std::string makeFullDevice(const std::string& folder);

// The names in a folder, sorted (hidden ones too), one space between.
std::string folderListing(const std::string& folder);
