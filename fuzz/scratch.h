// A private directory for one fuzzing process, in memory when /dev/shm is
// there, removed at exit; and whole-file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The directory, made on first use.
const std::string& scratchDirectory();

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size);
// False when the file can't be read; `bytes` then holds what was read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Removes every entry of `directory`, which stays.
void emptyDirectory(const std::string& directory);

// Reports a broken property of the code under test and aborts, so that
// libFuzzer keeps the input.
[[noreturn]] void fuzzFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
