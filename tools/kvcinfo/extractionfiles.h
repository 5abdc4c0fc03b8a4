// Where kvcinfo --extract puts its files, written as the encoder writes its
// movies: each into a hidden file beside its target (never through a link),
// and only when every file of the extraction is complete do they take their
// names. A file that exists is not replaced unless the user said so (--force),
// and never when it is not a regular file or is the movie being read. An
// extraction that fails leaves none of its files, and every earlier file as
// it was.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "compressor/kvcreader.h"

class OutputFile;

class ExtractionFiles : public KvcDestination {
public:
    // Files go into `directory`; `input` is the movie being read.
    ExtractionFiles(std::string directory, const std::string& input, bool force);
    ~ExtractionFiles() override;

    // Whether the file `name` may be written: empty, or why not.
    std::string check(const std::string& name) const;

    std::FILE* open(const std::string& name, std::string& path, std::string& message) override;
    bool close(std::FILE* stream, std::string& message) override;
    bool finish(std::string& message) override;

private:
    std::string pathOf(const std::string& name) const;

    std::string m_directory;
    bool m_force = false;
    bool m_inputKnown = false;
    dev_t m_inputDevice = 0;
    ino_t m_inputInode = 0;
    std::vector<std::unique_ptr<OutputFile>> m_files;
    std::vector<std::string> m_paths;
};
