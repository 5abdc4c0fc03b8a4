#include "core/outputfile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/translation.h>

namespace {

// The temporary files being written, for removeUnfinishedOutputFiles. A slot
// is free (0), being filled (1) or holds a path (2); only lock-free atomics
// and unlink are used on the signal handler's side. Untouched slots cost no
// memory.
constexpr int kSlots = kMaxOutputFilesAtOnce;
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];

int claimSlot(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot >= 0)
        g_slots[slot].state.store(0);
}

// Six letters or digits, different for every file made.
std::string randomSuffix()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long long seed =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<unsigned long long>(getpid()) << 32) ^ (counter++ * 2654435761u);
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string suffix;
    for (unsigned char byte : bytes)
        suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return suffix;
}

// This computer's name as it goes into a temporary file's name: letters,
// digits, "." and "-" kept, anything else "_", at most 64 characters.
const std::string& hostMark()
{
    static const std::string mark = [] {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
            return std::string("localhost");
        std::string text;
        for (const char* c = name; *c != '\0' && text.size() < 64; ++c) {
            const bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                              *c == '.' || *c == '-';
            text += kept ? *c : '_';
        }
        return text;
    }();
    return mark;
}

// The most a temporary file's name adds to the output's: "." before it,
// ".part-" + a process number (10 digits at most) + "@" + the host (64) +
// "-" + six letters after it.
constexpr size_t kTemporaryExtra = 1 + 6 + 10 + 1 + 64 + 1 + 6;

// The process number in the part of a temporary file's name after ".part-"
// when it was written on this computer ("PID@HOST-XXXXXX"); 0 otherwise (an
// older name without its writer, another computer's).
long writerHere(const std::string& rest)
{
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 10 || rest.size() < digits + 1 + 1 + 6 || rest[digits] != '@' ||
        rest[rest.size() - 7] != '-')
        return 0;
    const size_t hostLength = rest.size() - 7 - (digits + 1);
    if (rest.compare(digits + 1, hostLength, hostMark()) != 0)
        return 0;
    return std::strtol(rest.substr(0, digits).c_str(), nullptr, 10);
}

// Removes the temporary files of `name` in `folder` that a process of this
// computer left when it ended without completing them (killed, or the
// power went): their writer no longer exists. A file whose writer lives, or
// was another computer's, is left alone.
void removeLeftTemporaryFiles(const std::string& folder, const std::string& name)
{
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr)
        return;
    const std::string prefix = "." + name + ".part-";
    while (const dirent* entry = readdir(directory)) {
        const std::string found = entry->d_name;
        if (found.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long pid = writerHere(found.substr(prefix.size()));
        if (pid <= 0 || pid == static_cast<long>(getpid()))
            continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat status;
        if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            unlinkat(dirfd(directory), entry->d_name, 0);
    }
    closedir(directory);
}

// Moves `from` to `to` unless `to` exists. 0, EEXIST when something has the
// name, or another error number.
int renameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without that kind of rename: a hard link doesn't replace
    // either.
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Nor links: look, then rename.
    struct stat status;
    if (lstat(to, &status) == 0)
        return EEXIST;
    return rename(from, to) == 0 ? 0 : errno;
}

} // namespace

OutputFile::OutputFile(const wxString& target) : m_target(target) {}

OutputFile::~OutputFile()
{
    discard();
}

FILE* OutputFile::create()
{
    discard();
    m_error = 0;
    const wxCharBuffer bytes = m_target.fn_str();
    m_targetBytes = bytes.data() != nullptr ? bytes.data() : "";
    if (m_targetBytes.empty()) {
        m_error = ENOENT;
        return nullptr;
    }

    struct stat status;
    if (stat(m_targetBytes.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            m_error = EISDIR;
            return nullptr;
        }
        // Never renamed over a device or a pipe.
        if (!S_ISREG(status.st_mode)) {
            m_error = kNotRegularFile;
            return nullptr;
        }
        if (access(m_targetBytes.c_str(), W_OK) != 0) {
            m_error = errno;
            return nullptr;
        }
    }

    const size_t slash = m_targetBytes.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_targetBytes.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? m_targetBytes : m_targetBytes.substr(slash + 1);
    if (name.empty()) {
        m_error = EISDIR;
        return nullptr;
    }
    // "." + name + ".part-PID@HOST-XXXXXX" within the longest name a folder
    // takes; cut the same way whatever the process number.
    if (name.size() + kTemporaryExtra > NAME_MAX)
        name.resize(NAME_MAX - kTemporaryExtra);

    removeLeftTemporaryFiles(folder, name);

    const std::string writer = writerMark(static_cast<long>(getpid()));
    int fd = -1;
    std::string path;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        path = folder + "." + name + ".part-" + writer + "-" + randomSuffix();
        // The permissions a new file gets from the user's umask, as for any
        // file the program writes.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_error = errno;
        return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        m_error = errno;
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    m_temporary = path;
    m_slot = claimSlot(m_temporary);
    return stream;
}

int OutputFile::commit(Replace replace)
{
    if (m_temporary.empty())
        return m_error = ENOENT;
    // On the disk before it takes the name: a crash after the rename must not
    // leave an empty file where the earlier complete one was.
    const int fd = open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        m_error = errno;
        if (fd >= 0)
            close(fd);
        discard();
        return m_error;
    }
    close(fd);
    const int renamed = replace == Replace::Yes ? (rename(m_temporary.c_str(), m_targetBytes.c_str()) == 0 ? 0 : errno)
                                                : renameNoReplace(m_temporary.c_str(), m_targetBytes.c_str());
    if (renamed != 0) {
        m_error = renamed;
        discard();
        return m_error;
    }
    forget();
    return 0;
}

OutputFile::Partial OutputFile::keepPartial()
{
    if (m_temporary.empty()) {
        m_error = ENOENT;
        return Partial::Failed;
    }
    const int result = renameNoReplace(m_temporary.c_str(), m_targetBytes.c_str());
    if (result == 0) {
        forget();
        return Partial::Placed;
    }
    discard();
    if (result == EEXIST)
        return Partial::EarlierKept;
    m_error = result;
    return Partial::Failed;
}

void OutputFile::discard()
{
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    forget();
}

void OutputFile::forget()
{
    releaseSlot(m_slot);
    m_slot = -1;
    m_temporary.clear();
}

std::string OutputFile::writerMark(long pid)
{
    return std::to_string(pid) + "@" + hostMark();
}

wxString OutputFile::describe(int error)
{
    if (error == kNotRegularFile)
        return _("Not a regular file");
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return wxString(text);
}

int removeUnfinishedOutputFiles()
{
    int removed = 0;
    for (Slot& slot : g_slots) {
        if (slot.state.load() == 2 && unlink(slot.path) == 0)
            ++removed;
    }
    return removed;
}

int keepTrackOfUnfinishedFile(const std::string& path)
{
    return claimSlot(path);
}

void letGoUnfinishedFile(int number)
{
    if (number >= 0 && number < kSlots)
        releaseSlot(number);
}

bool isKilnOutput(const wxString& path)
{
    const wxString name = wxFileName(path).GetFullName().Lower();
    return name.EndsWith(".kvc") || (name.StartsWith(".") && name.Contains(".kvc.part-"));
}

std::vector<wxString> withoutKilnOutputs(const std::vector<wxString>& files)
{
    std::vector<wxString> kept;
    for (const wxString& path : files)
        if (!isKilnOutput(path))
            kept.push_back(path);
    return kept;
}
