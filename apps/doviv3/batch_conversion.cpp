// apps/doviv3/batch_conversion.cpp
#include "apps/doviv3/batch_conversion.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "apps/doviv3/console.h"
#include "apps/doviv3/output_file.h"
#include "apps/doviv3/terminal_mode.h"
#include "control/doviv3_file_names.h"

namespace {

constexpr int POLL_STEP_MS = 100;     // the longest wait for what the processes write (ms)
constexpr int REAP_STEP_MS = 1;       // the wait while an ended process is not yet reaped (ms)
constexpr qint64 DRAW_STEP_MS = 100;  // the batch's line is redrawn this often at most (ms)
constexpr int BAR_WIDTH = 20;
constexpr int EXIT_INTERRUPTED = 130;

// One file's process while it runs.
struct child_run {
    qsizetype file = 0;        // index in the batch's files
    pid_t pid = -1;
    int report_fd = -1;        // its standard output: the report lines; -1 once at its end
    int error_fd = -1;         // its standard error, shown when it ends; -1 once at its end
    QByteArray report_text;    // report bytes not yet a whole line
    QByteArray error_text;
    qint64 position = 0;       // input bytes read
    qint64 seconds = 0;        // audio converted (s)
    bool made = false;         // its staged output file: only that file is ever removed
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray staged_path;
    bool reaped = false;
    int status = 0;            // waitpid's status once reaped
};

struct batch_state {
    const QList<batch_file> *files = nullptr;
    QList<QByteArray> option_words;   // as the file system's bytes
    int jobs = 1;
    bool progress = false;            // one line for the batch: standard error is a terminal
    bool verbose = false;             // the processes show the engine's lines: name their file
    qsizetype next = 0;               // the first file not started
    qsizetype ended = 0;              // files done with, converted or not
    qsizetype converted = 0;
    bool failed = false;
    int interrupted = 0;              // the signal that stopped the batch; 0 none
    std::vector<qint64> sizes;        // input bytes of each file; 0 when not a regular file
    qint64 total_bytes = 0;
    qint64 converted_bytes = 0;       // input bytes of the files converted
    qint64 converted_seconds = 0;     // audio seconds of the files ended
    std::vector<std::unique_ptr<child_run>> running;
    QElapsedTimer clock;
    qint64 drawn_at = -DRAW_STEP_MS;  // when the line was drawn last (ms on clock)
};

qint64 input_size(const QString &path)
{
    struct stat status;
    if (stat(encode_file_name(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return status.st_size;
}

void close_pipe(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            close(fds[i]);
}

// The child's side between fork and exec: async-signal-safe calls only. Its own process group
// keeps a terminal's Ctrl-C to this process, which passes it on once; it ends with its parent.
[[noreturn]] void exec_child(char *const argv[], int report, int errors, pid_t parent)
{
    // Until exec the parent's handlers would take a signal sent here for the parent's own.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        signal(number, SIG_DFL);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(EXIT_INTERRUPTED);
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(report, STDOUT_FILENO) < 0 ||
        dup2(errors, STDERR_FILENO) < 0)
        _exit(EXIT_FAILED);
    execv("/proc/self/exe", argv);
    static const char message[] = "doviv3: cannot start a conversion process\n";
    [[maybe_unused]] const ssize_t wrote = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(EXIT_FAILED);
}

QList<QByteArray> child_arguments(const batch_state &state, const batch_file &file)
{
    QList<QByteArray> words{"doviv3", "convert"};
    words += state.option_words;
    words += {QByteArray("--") + BATCH_REPORT_OPTION, "--", encode_file_name(file.input), encode_file_name(file.output)};
    return words;
}

// Starts the process of file index; answers it, or null (said why) when none could start.
std::unique_ptr<child_run> start_child(const batch_state &state, qsizetype index)
{
    const batch_file &file = state.files->at(index);
    QList<QByteArray> words = child_arguments(state, file);
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int report[2] = {-1, -1};
    int errors[2] = {-1, -1};
    const pid_t parent = getpid();
    pid_t pid = -1;
    if (pipe2(report, O_CLOEXEC) == 0 && pipe2(errors, O_CLOEXEC) == 0 && (pid = fork()) == 0)
        exec_child(argv.data(), report[1], errors[1], parent);
    if (pid < 0) {
        print_error(QStringLiteral("%1: cannot start a conversion process: %2")
                        .arg(file.input, QString::fromLocal8Bit(std::strerror(errno))));
        close_pipe(report);
        close_pipe(errors);
        return nullptr;
    }
    setpgid(pid, pid);   // also here, so a signal passed on at once finds the group
    close(report[1]);
    close(errors[1]);
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    auto child = std::make_unique<child_run>();
    child->file = index;
    child->pid = pid;
    child->report_fd = report[0];
    child->error_fd = errors[0];
    return child;
}

// Reads what fd holds now into text; closes it at its end (or on an error: nothing more comes).
void drain(int &fd, QByteArray &text)
{
    char buffer[4096];
    while (fd >= 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, got);
        } else if (got < 0 && errno == EAGAIN) {
            return;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            close(fd);
            fd = -1;
        }
    }
}

void take_reports(child_run &child)
{
    for (qsizetype end; (end = child.report_text.indexOf('\n')) >= 0;) {
        const QList<QByteArray> words = child.report_text.left(end).split(' ');
        child.report_text.remove(0, end + 1);
        if (words[0] == "at" && words.size() == 3) {
            child.position = words[1].toLongLong();
            child.seconds = words[2].toLongLong();
        } else if (words[0] == "made" && words.size() == 4) {
            child.made = true;
            child.device = static_cast<dev_t>(words[1].toULongLong());
            child.inode = static_cast<ino_t>(words[2].toULongLong());
            child.staged_path = QByteArray::fromPercentEncoding(words[3]);
        }
    }
}

// Waits a step for what the processes write, and takes it. A process that closed both
// pipes is ending: the next slot starts as soon as it is reaped.
void read_children(batch_state &state)
{
    std::vector<pollfd> fds;
    int wait_ms = POLL_STEP_MS;
    for (const auto &child : state.running) {
        for (int fd : {child->report_fd, child->error_fd})
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        if (child->report_fd < 0 && child->error_fd < 0)
            wait_ms = REAP_STEP_MS;
    }
    poll(fds.data(), fds.size(), wait_ms);
    for (const auto &child : state.running) {
        drain(child->report_fd, child->report_text);
        drain(child->error_fd, child->error_text);
        take_reports(*child);
    }
}

// A process ended by a signal left its staged file; what had the output's name keeps it.
void remove_made_file(const child_run &child)
{
    if (child.made)
        output_remove_staged(child.staged_path, child.device, child.inode);
}

void clear_line(const batch_state &state)
{
    if (state.progress)
        write_text(error_stream(), QStringLiteral("\r\x1b[K"));
}

// What a process said goes out whole, under the batch's line, so lines of two files never mix.
// Its exit code says how the file went: 0 converted, 130 interrupted (it said where), else
// failed (it said why). A process ended by a signal said nothing; the file it made is removed.
void finish_child(batch_state &state, child_run &child)
{
    const batch_file &file = state.files->at(child.file);
    clear_line(state);
    if (state.verbose && !child.error_text.isEmpty())
        write_text(error_stream(), file.input + QStringLiteral(":\n"));
    if (!child.error_text.isEmpty()) {
        std::fwrite(child.error_text.constData(), 1, child.error_text.size(), error_stream());
        std::fflush(error_stream());
    }
    const bool exited = WIFEXITED(child.status);
    if (exited && WEXITSTATUS(child.status) == EXIT_OK) {
        state.converted_bytes += state.sizes[child.file];
        ++state.converted;
    } else if (!exited || WEXITSTATUS(child.status) != EXIT_INTERRUPTED || state.interrupted == 0) {
        state.failed = true;
    }
    if (!exited) {
        remove_made_file(child);
        const int number = WTERMSIG(child.status);
        // The signal passed on before the process could follow it: it had made nothing yet.
        if (number == state.interrupted)
            print_error(QStringLiteral("interrupted before %1").arg(file.input));
        else
            print_error(QStringLiteral("%1: the conversion process ended on signal %2 (%3)")
                            .arg(file.input)
                            .arg(number)
                            .arg(QString::fromLocal8Bit(strsignal(number))));
    }
    state.converted_seconds += child.seconds;
    ++state.ended;
}

// Answers whether a process ended.
bool reap_children(batch_state &state)
{
    bool ended = false;
    for (auto it = state.running.begin(); it != state.running.end();) {
        child_run &child = **it;
        if (!child.reaped && waitpid(child.pid, &child.status, WNOHANG) == child.pid)
            child.reaped = true;
        if (!child.reaped) {
            ++it;
            continue;
        }
        // Whatever it wrote is in its pipes now; a descendant holding them open keeps no
        // file waiting.
        drain(child.report_fd, child.report_text);
        drain(child.error_fd, child.error_text);
        take_reports(child);
        for (int *fd : {&child.report_fd, &child.error_fd})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        finish_child(state, child);
        it = state.running.erase(it);
        ended = true;
    }
    return ended;
}

void start_children(batch_state &state)
{
    // No two files have one output: convert refuses such a batch before it starts.
    while (state.interrupted == 0 && std::ssize(state.running) < state.jobs && state.next < state.files->size()) {
        if (auto child = start_child(state, state.next)) {
            state.running.push_back(std::move(child));
        } else {
            state.failed = true;
            ++state.ended;
        }
        ++state.next;
    }
}

// "files 3/8 [#####---------------]  27% x41.5": files done of all, the input bytes read of
// all, and the speed as audio time per wall-clock time (or input megabytes per second
// while no audio time is known).
QString batch_line(const batch_state &state)
{
    qint64 bytes = state.converted_bytes;
    qint64 seconds = state.converted_seconds;
    for (const auto &child : state.running) {
        bytes += std::min(child->position, state.sizes[child->file]);
        seconds += child->seconds;
    }
    // Inputs of no known size (pipes) count by the files converted. A failed file is never
    // counted: the bar is whole only when every file was converted.
    const int percent = state.total_bytes > 0 ? static_cast<int>(bytes * 100 / state.total_bytes)
                                              : static_cast<int>(state.converted * 100 / state.files->size());
    const double elapsed = std::max<qint64>(state.clock.elapsed(), 1) / 1000.0;   // s
    const QString rate = seconds > 0 ? QStringLiteral("x%1").arg(seconds / elapsed, 0, 'f', 1)
                                     : QStringLiteral("%1 MB/s").arg(bytes / 1e6 / elapsed, 0, 'f', 1);
    return QStringLiteral("\rfiles %1/%2 %3 %4% %5\x1b[K")
        .arg(state.ended)
        .arg(state.files->size())
        .arg(progress_bar(percent, BAR_WIDTH))
        .arg(percent, 3)
        .arg(rate);
}

// Draws the line when it is due, or now when asked (after a file ended, and at the end).
void draw_line(batch_state &state, bool now)
{
    if (!state.progress || (!now && state.clock.elapsed() - state.drawn_at < DRAW_STEP_MS))
        return;
    write_text(error_stream(), batch_line(state));
    state.drawn_at = state.clock.elapsed();
}

// A signal stops the batch: no file starts after it, and each running process gets it once,
// to stop as a single conversion stops (its file's header patched, or the file removed).
void stop_batch(batch_state &state, int number)
{
    if (state.interrupted != 0)
        return;
    state.interrupted = number;
    for (const auto &child : state.running)
        if (!child->reaped)
            kill(child->pid, number);
}

}   // namespace

int convert_in_processes(const QList<batch_file> &files, const QStringList &option_words, int jobs)
{
    batch_state state;
    state.files = &files;
    for (const QString &word : option_words)
        state.option_words.append(encode_file_name(word));
    state.jobs = std::max(jobs, 1);
    state.verbose = option_words.contains(QStringLiteral("--verbose"));
    state.progress = is_terminal(error_stream());
    for (const batch_file &file : files) {
        state.sizes.push_back(input_size(file.input));
        state.total_bytes += state.sizes.back();
    }
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::caught, [&state](int number) { stop_batch(state, number); });
    state.clock.start();
    for (start_children(state); !state.running.empty(); start_children(state)) {
        draw_line(state, false);
        read_children(state);
        if (reap_children(state))
            draw_line(state, true);
        QCoreApplication::processEvents();   // the signal watcher's notice
    }
    if (state.progress) {
        draw_line(state, true);
        write_text(error_stream(), QStringLiteral("\n"));
    }
    if (state.interrupted != 0) {
        if (state.next < files.size())
            print_error(QStringLiteral("interrupted before %1").arg(files.at(state.next).input));
        return EXIT_INTERRUPTED;
    }
    return state.failed ? EXIT_FAILED : EXIT_OK;
}
