// apps/doviv3/play_keys.cpp
#include "apps/doviv3/play_keys.h"

#include <algorithm>
#include <cstring>

#include "play_keys_table.h"

namespace {

constexpr int SEEK_STEP_MS = 5000;   // an arrow key's step in playing time
constexpr int VOLUME_STEP = 5;       // points of the volume's percentage per + or - key

// A key as the terminal sends it, bound to its row of play_keys.tsv and its command.
struct play_key_binding {
    const char *row;     // the key's name in the table's first column
    const char *bytes;   // what the terminal sends; with last, the first of a range of single keys
    play_action action;
    int amount = 0;      // for a range, the first key's; each key after it adds one
    char last = '\0';    // the last key of a range
};

constexpr play_key_binding BINDINGS[] = {
    {"space", " ", play_action::pause_resume},
    {"left/right", "\x1b[D", play_action::seek_by, -SEEK_STEP_MS},
    {"left/right", "\x1bOD", play_action::seek_by, -SEEK_STEP_MS},
    {"left/right", "\x1b[C", play_action::seek_by, SEEK_STEP_MS},
    {"left/right", "\x1bOC", play_action::seek_by, SEEK_STEP_MS},
    {"0-9", "0", play_action::seek_to_tenths, 0, '9'},
    {"+ / -", "+", play_action::change_volume, VOLUME_STEP},
    {"+ / -", "=", play_action::change_volume, VOLUME_STEP},   // + without the shift
    {"+ / -", "-", play_action::change_volume, -VOLUME_STEP},
    {"m", "m", play_action::mute},
    {"m", "M", play_action::mute},
    {"n", "n", play_action::next_file},
    {"n", "N", play_action::next_file},
    {"p", "p", play_action::previous_file},
    {"p", "P", play_action::previous_file},
    {"h", "h", play_action::list_keys},
    {"h", "H", play_action::list_keys},
    {"h", "?", play_action::list_keys},
    {"q", "q", play_action::quit},
    {"q", "Q", play_action::quit},
};

constexpr bool same_text(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool is_bound(const char *row)
{
    return std::any_of(std::begin(BINDINGS), std::end(BINDINGS),
                       [row](const play_key_binding &binding) { return same_text(binding.row, row); });
}

constexpr bool is_a_row(const char *row)
{
    return std::any_of(std::begin(PLAY_KEYS), std::end(PLAY_KEYS),
                       [row](const play_key &key) { return same_text(key.key, row); });
}

// The help tells every key that does something, and only those.
static_assert(std::all_of(std::begin(PLAY_KEYS), std::end(PLAY_KEYS), [](const play_key &key) { return is_bound(key.key); }),
              "a row of play_keys.tsv has no binding");
static_assert(std::all_of(std::begin(BINDINGS), std::end(BINDINGS),
                          [](const play_key_binding &binding) { return is_a_row(binding.row); }),
              "a binding names no row of play_keys.tsv");

}   // namespace

QString play_keys_text(const QString &indent)
{
    std::size_t width = 0;
    for (const play_key &entry : PLAY_KEYS)
        width = std::max(width, std::strlen(entry.key));
    QString text;
    for (const play_key &entry : PLAY_KEYS)
        text += QStringLiteral("%1%2  %3\n")
                    .arg(indent, QString::fromUtf8(entry.key).leftJustified(static_cast<int>(width)),
                         QString::fromUtf8(entry.what));
    return text;
}

std::optional<play_command> play_key_command(const QByteArray &pending, qsizetype &used)
{
    used = 0;
    if (pending.isEmpty())
        return std::nullopt;
    qsizetype length = 1;
    if (pending.at(0) == '\x1b') {
        if (pending.size() < 3)
            return std::nullopt;
        if (pending.at(1) == '[' || pending.at(1) == 'O')
            length = 3;
    }
    used = length;
    const QByteArray key = pending.first(length);
    for (const play_key_binding &binding : BINDINGS) {
        if (binding.last == '\0' && key == binding.bytes)
            return play_command{binding.action, binding.amount};
        if (binding.last != '\0' && length == 1 && key.at(0) >= binding.bytes[0] && key.at(0) <= binding.last)
            return play_command{binding.action, binding.amount + (key.at(0) - binding.bytes[0])};
    }
    return std::nullopt;
}
