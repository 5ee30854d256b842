// apps/doviv3/terminal_mode.cpp
#include "apps/doviv3/terminal_mode.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// These are shared by the constructor, the destructor, the atexit hook and the signal handler, so
// they live at namespace scope.
termios saved_settings{};
// A volatile sig_atomic_t can be read and cleared from the handler; clearing it makes each later
// restore do nothing.
volatile std::sig_atomic_t raw_active = 0;
// Both ends stay -1 until SignalWatcher's pipe2 succeeds, and they return to -1 when it is
// destroyed; the handler checks the write end.
int signal_pipe[2] = {-1, -1};

constexpr int watched_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Async-signal-safe: tcsetattr and write only.
void restore_terminal()
{
    if (raw_active) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
        raw_active = 0;
    }
}

void on_signal(int signal_number)
{
    restore_terminal();
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // The pipe is non-blocking, so a full pipe makes write fail instead of blocking the handler;
    // the program then exits with 128 plus the signal number, for example 130 for SIGINT.
    if (signal_pipe[1] < 0 || write(signal_pipe[1], &byte, 1) != 1)
        _exit(128 + signal_number);   // nobody can hear it: leave at once
}

}   // namespace

RawTerminal::RawTerminal()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return;
    termios raw = saved_settings;
    raw.c_lflag &= ~(ICANON | ECHO);   // ISIG stays: Ctrl-C still interrupts
    // With VMIN 1 and VTIME 0, a read returns as soon as one byte arrives, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return;
    raw_active = 1;
    // The atexit hook is registered at most once, however many RawTerminal objects are made.
    static bool exit_hook = false;
    if (!exit_hook) {
        std::atexit(restore_terminal);
        exit_hook = true;
    }
}

RawTerminal::~RawTerminal()
{
    restore_terminal();
}

bool RawTerminal::active() const
{
    return raw_active != 0;
}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // The handlers are installed only after the notifier exists, so a caught signal always has a
    // reader.
    for (int signal_number : watched_signals)
        sigaction(signal_number, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    for (int signal_number : watched_signals)
        std::signal(signal_number, SIG_DFL);
    delete notifier;
    for (int &end : signal_pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    // The loop drains every byte waiting in the pipe; because the pipe is non-blocking, read fails
    // once it is empty and the loop ends.
    while (read(signal_pipe[0], &byte, 1) == 1)
        emit caught(byte);
}
