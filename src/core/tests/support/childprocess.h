// Runs test code in a child process, where it may lower the process's limits
// (a file size limit standing in for a full disk) without touching the test
// program's.
#pragma once

#include <functional>
#include <string>

// Runs `body` in a forked child and returns the text it produced. A write past
// the file size limit fails there (EFBIG) instead of ending the child.
std::string inChild(const std::function<std::string()>& body);

// In the child: files may grow to `bytes` bytes at most.
void limitFileSize(long long bytes);

// The names in a folder, sorted (hidden ones too).
std::string folderListing(const std::string& folder);
