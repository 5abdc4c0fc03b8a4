// One share of a batch, for running a batch over several processes or
// machines: shard I of N holds the movies at positions I, I+N, I+2N, ... of
// the batch as it was collected (inputs in command-line order, each folder's
// files in name order, each batch list's movies in its order), so every
// worker given the same inputs picks the same movies, and the N shards
// together hold every movie once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct batchJob;

struct Shard {
    size_t index = 0; // I, from 0
    size_t count = 1; // N; 1 is the whole batch

    bool whole() const { return count == 1; }
    bool holds(size_t position) const { return position % count == index; }
};

// Reads "I/N" (0 <= I < N, decimal). Returns false, leaving `shard`
// untouched, on anything else.
bool parseShard(const std::string& text, Shard& shard);

// Keeps the jobs of the shard, in their order, and deletes the others.
void keepShard(std::vector<batchJob*>& jobs, const Shard& shard);
