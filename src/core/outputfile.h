// The file a movie is encoded into before it takes the output's name. It is
// created beside the output (same folder, so the final rename is atomic),
// hidden, under a name a user recognises and that says who writes it:
// ".clip.kvc.part-4242@studio-Ab3xY9" for "clip.kvc" written by process 4242
// of the computer "studio". An earlier file of the output's name is never
// touched until the new one is complete: then the new one replaces it in one
// step. A file not completed is removed, unless it is the partial file of a
// stopped movie that has no earlier file to compete with. One left by a
// process that could not remove it (killed, a power cut) is removed by the
// next one that writes the same output, once its writer no longer exists on
// this computer; a living writer's file and another computer's are left.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <wx/string.h>

class OutputFile {
public:
    explicit OutputFile(const wxString& target);
    // Removes the temporary file if it is still there.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file (exclusively: never an existing file, never
    // through a link) and opens it for writing. Null on failure, with the
    // system's error number in error(). Fails too when the output exists and
    // may not be written (a folder, a read-only file): it would be refused at
    // the end, after the whole movie was encoded.
    FILE* create();

    // Whether a completed file takes the place of an earlier one.
    enum class Replace { Yes, No };

    // The temporary file, completed and closed, takes the output's name: it
    // replaces whatever has that name, or with Replace::No it fails with
    // EEXIST when anything has it (checked and renamed in one step). 0, or
    // the system's error number; on failure the temporary file is removed.
    int commit(Replace replace = Replace::Yes);

    // How a stopped movie's file, completed and closed, ends.
    enum class Partial {
        Placed,      // it took the output's name: there was no file of that name
        EarlierKept, // an earlier file has the name: it stays, the partial is removed
        Failed,      // it could not be placed (error() says why) and was removed
    };
    Partial keepPartial();

    // Removes the temporary file (a failed movie).
    void discard();

    const wxString& target() const { return m_target; }
    // The temporary file's path, empty before create and after it is gone.
    const std::string& temporaryPath() const { return m_temporary; }
    int error() const { return m_error; }

    // "PID@HOST": what a temporary file's name says about its writer.
    static std::string writerMark(long pid);

    // error() when the output exists and is not a file (a device, a pipe).
    static constexpr int kNotRegularFile = -1;

    // The system's words for an error number ("No space left on device").
    static wxString describe(int error);

private:
    void forget();

    wxString m_target;
    std::string m_targetBytes;
    std::string m_temporary;
    int m_slot = -1;
    int m_error = 0;
};

// How many output files being written at once removeUnfinishedOutputFiles
// keeps track of; kilnenc --jobs encodes no more movies at once.
constexpr int kMaxOutputFilesAtOnce = 256;

// Removes every temporary output file still being written in this process and
// returns how many. Safe in a signal handler: for a program that quits at once
// and can't complete them.
int removeUnfinishedOutputFiles();

// Another temporary file this process writes (a batch list being saved),
// removed by removeUnfinishedOutputFiles until it is let go: a number for
// letGoUnfinishedFile, or -1 when it can't be kept track of.
int keepTrackOfUnfinishedFile(const std::string& path);
void letGoUnfinishedFile(int number);

// Whether a file (a name or a path) is one of the encoder's own outputs: a
// Kiln movie (".kvc") or the hidden partial file of an encode in progress
// (".clip.kvc.part-Ab3xY9"). Neither is ever an importable movie, and other
// encodes may be writing them into a folder while it is read, so whatever
// adds a folder's movies to a batch (the window and kilnenc) leaves them out.
bool isKilnOutput(const wxString& path);

// `files` (full paths) without the encoder's outputs, in their order.
std::vector<wxString> withoutKilnOutputs(const std::vector<wxString>& files);
