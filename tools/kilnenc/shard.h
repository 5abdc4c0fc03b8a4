// One share of a batch, for running a batch over several processes or
// machines. Each movie falls to one shard by its path as the inputs give it,
// hashed, so that workers agree on every movie they both see even when they
// see different files: a folder listed before a file was added (or removed,
// or while it was being copied) by one worker and after by another. A worker
// encodes only the movies it sees: a file added after it listed its folder is
// left to the worker whose share it is, if that one sees it.
//
// The rule, fixed so that every version and every machine computes it alike:
//   key   = the movie's path as given: a file given as it is written, a
//           folder's file as the folder as given joined with the file's name,
//           a batch list's movie as the list holds it; spelled plainly ("."
//           parts, ".." after a name and doubled or trailing "/" don't count)
//   hash  = 64-bit FNV-1a of the key's UTF-8 bytes (offset basis
//           0xcbf29ce484222325, prime 0x100000001b3)
//   shard = floor(hash * N / 2^64), from 0 to N-1
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

struct batchJob;

struct Shard {
    size_t index = 0; // I, from 0
    size_t count = 1; // N; 1 is the whole batch

    bool whole() const { return count == 1; }
    // The shard, from 0 to count - 1, that a movie of this key falls to.
    size_t of(const std::string& key) const;
    bool holds(const std::string& key) const { return of(key) == index; }
};

// Reads "I/N" (0 <= I < N, decimal). Returns false, leaving `shard`
// untouched, on anything else.
bool parseShard(const std::string& text, Shard& shard);

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a64(const std::string& bytes);

// The key of a file or a batch list's movie given as `path`.
std::string shardKey(const wxString& path);
// The key of the file `name` of a folder given as `folder`.
std::string shardKey(const wxString& folder, const wxString& name);

// Keeps the jobs (a batch list's movies) of the shard, in their order, and
// deletes the others.
void keepShard(std::vector<batchJob*>& jobs, const Shard& shard);
