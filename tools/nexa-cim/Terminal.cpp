/*
 * Handles what the tool does on a terminal: it reads the window size, builds the pager command and
 * shows long text through that pager. showPaged runs the pager as a child that reads from a pipe,
 * writes the whole text into the pipe and then waits for the pager to exit. If the pipe or the
 * spawn fails, it prints straight to the stream instead. SIGPIPE is ignored only around the write
 * and is then restored.
 */
#include "tools/nexa-cim/Terminal.h"

#include "platform/posix/UniqueFd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>

extern char** environ;

namespace nexa::tool {

namespace {

// SIGPIPE ignored while it lives: a pager the user quits early must not
// end the tool with a signal.
class IgnoredSigpipe {
public:
    // The previous action is kept in saved_, so the destructor restores whatever the caller had
    // set, not the default.
    IgnoredSigpipe() { ::sigaction(SIGPIPE, &ignore(), &saved_); }
    ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
    IgnoredSigpipe(const IgnoredSigpipe&) = delete;
    IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

private:
    static const struct sigaction& ignore() {
        static const struct sigaction action = [] {
            struct sigaction a {};
            a.sa_handler = SIG_IGN;
            sigemptyset(&a.sa_mask);
            return a;
        }();
        return action;
    }
    struct sigaction saved_ {};
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried. A failed or zero-byte write stops with
        // false, for example on EPIPE once the pager has quit.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<TerminalSize> terminalSize(int fd) {
    if (::isatty(fd) != 1) return std::nullopt;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return TerminalSize{80, 24};
    return TerminalSize{size.ws_col, size.ws_row};
}

std::vector<std::string> pagerCommand(const char* pager) {
    if (pager == nullptr) return {"less", "-FRX"};
    std::vector<std::string> words;
    const std::string text = pager;
    // Runs of blanks separate words, so "less  -R" gives two words; quotes stay as ordinary
    // characters.
    for (std::size_t i = 0; i < text.size();) {
        i = text.find_first_not_of(" \t", i);
        if (i == std::string::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t", i), text.size());
        words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

void showPaged(const std::string& text, std::size_t rows, const std::vector<std::string>& pager, std::ostream& out) {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Text with fewer newlines than rows goes straight out, and so does any text when there is no
    // pager or no row count.
    if (pager.empty() || rows == 0 || lines < rows) {
        out << text << std::flush;
        return;
    }
    int ends[2];
    // O_CLOEXEC keeps the write end out of the pager, so closing it here gives the pager its end
    // of input. The dup2 copy on the pager's stdin does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        out << text << std::flush;
        return;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), readEnd.get(), STDIN_FILENO);
    std::vector<char*> argv;
    for (const auto& word : pager) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Flushed first, so output already buffered on out reaches the terminal before the pager draws
    // over it.
    out << std::flush;
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
        out << text << std::flush;
        return;
    }
    // The parent drops its read end so that, once the pager exits, writes fail with EPIPE instead
    // of blocking on a full pipe.
    readEnd = UniqueFd();
    {
        const IgnoredSigpipe ignored;
        writeAll(writeEnd.get(), text);
        // Closed before waiting; while the write end stays open the pager sees no end of input,
        // and waitpid would not return.
        writeEnd = UniqueFd();
    }
    // Retried on EINTR, so the function returns only after the pager has exited.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace nexa::tool
