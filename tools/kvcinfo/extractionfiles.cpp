/*
 * Collects the files of one extraction and gives them their names only at the end. check() can
 * refuse a name before anything is written; open() repeats that test and hands out a stream into a
 * new OutputFile, close() reports write errors, and finish() commits the files in the order they
 * were opened. The movie being read is recognised by device and inode, so another path to it is
 * found too.
 */
#include "extractionfiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "core/outputfile.h"
#include "core/utf8.h"

ExtractionFiles::ExtractionFiles(std::string directory, const std::string& input, bool force)
    : m_directory(std::move(directory)),
      m_force(force)
{
    struct stat status;
    // stat follows links, so a movie given through a link is known by the file behind it. When
    // stat fails, check() leaves out the comparison.
    if (stat(input.c_str(), &status) == 0) {
        m_inputKnown = true;
        m_inputDevice = status.st_dev;
        m_inputInode = status.st_ino;
    }
}

// The files not placed are removed by their OutputFile.
ExtractionFiles::~ExtractionFiles() = default;

std::string ExtractionFiles::pathOf(const std::string& name) const
{
    return (std::filesystem::path(m_directory) / name).string();
}

std::string ExtractionFiles::check(const std::string& name) const
{
    const std::string path = pathOf(name);
    if (!isWellFormedUtf8(path))
        return "cannot write " + path + ": the name is not UTF-8";
    struct stat status;
    // lstat looks at the link itself: a dangling link is found and refused, where stat would give
    // ENOENT and let the name pass.
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return "";
        return "cannot write " + path + ": " + std::strerror(errno);
    }
    if (m_inputKnown && status.st_dev == m_inputDevice && status.st_ino == m_inputInode)
        return path + " is the file being read";
    if (S_ISLNK(status.st_mode))
        return path + " is a symbolic link: it is not replaced";
    if (S_ISDIR(status.st_mode))
        return path + " is a folder";
    if (!S_ISREG(status.st_mode))
        return path + " is not a regular file: it is not replaced";
    if (!m_force)
        return path + " exists (--force replaces it)";
    return "";
}

std::FILE* ExtractionFiles::open(const std::string& name, std::string& path, std::string& message)
{
    message = check(name);
    if (!message.empty())
        return nullptr;
    path = pathOf(name);
    auto file = std::make_unique<OutputFile>(wxString::FromUTF8(path));
    std::FILE* stream = file->create();
    if (!stream) {
        message = "cannot write " + path + ": " + OutputFile::describe(file->error()).utf8_string();
        return nullptr;
    }
    m_files.push_back(std::move(file));
    m_paths.push_back(path);
    return stream;
}

bool ExtractionFiles::close(std::FILE* stream, std::string& message)
{
    // Read before fclose, after which the stream may not be touched. An fclose error comes with
    // its errno; an earlier failed write, whose errno may be gone by now, is reported as EIO.
    const bool failed = std::ferror(stream) != 0;
    const int error = std::fclose(stream) != 0 ? errno : failed ? EIO : 0;
    if (error == 0)
        return true;
    // The message names the file opened last, so each stream has to be closed before the next
    // open().
    message = "cannot write " + m_paths.back() + ": " + std::strerror(error);
    return false;
}

bool ExtractionFiles::finish(std::string& message)
{
    const OutputFile::Replace replace = m_force ? OutputFile::Replace::Yes : OutputFile::Replace::No;
    for (size_t i = 0; i < m_files.size(); ++i) {
        const int error = m_files[i]->commit(replace);
        if (error == 0)
            continue;
        message = error == EEXIST ? m_paths[i] + " exists (--force replaces it)"
                                  : "cannot write " + m_paths[i] + ": " + OutputFile::describe(error).utf8_string();
        // The files already placed were written by this extraction: none of
        // it is left.
        for (size_t placed = 0; placed < i; ++placed)
            unlink(m_paths[placed].c_str());
        return false;
    }
    m_files.clear();
    return true;
}
