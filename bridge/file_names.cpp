// bridge/file_names.cpp
#include "bridge/file_names.h"

#include <cstdint>

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;   // + the byte, for bytes 0x80..0xFF

// The code point of the valid UTF-8 sequence at bytes[at], and its length in bytes; length 0
// when the sequence is invalid: a stray continuation byte, a cut-short sequence, an overlong
// form, an encoded surrogate, or a value past U+10FFFF.
struct decoded_char {
    char32_t code = 0;
    int length = 0;
};

decoded_char next_char(const QByteArray &bytes, qsizetype at)
{
    const auto lead = static_cast<uint8_t>(bytes[at]);
    int length;
    char32_t code, smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return {};
    }
    if (at + length > bytes.size())
        return {};
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {code, length};
}

void append_utf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_escape(char16_t unit)
{
    return unit >= ESCAPE_BASE + 0x80 && unit <= ESCAPE_BASE + 0xFF;
}

}   // namespace

// An invalid sequence gives up its first byte only: the bytes after it are looked at afresh,
// so a valid character right behind a stray byte stays a character.
QString decode_file_name(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = static_cast<uint8_t>(bytes[at]);
        if (byte < 0x80) {
            name += QChar(byte);
            ++at;
            continue;
        }
        const decoded_char found = next_char(bytes, at);
        if (found.length == 0) {
            name += QChar(static_cast<char16_t>(ESCAPE_BASE + byte));
            ++at;
            continue;
        }
        if (found.code >= 0x10000) {
            name += QChar(QChar::highSurrogate(found.code));
            name += QChar(QChar::lowSurrogate(found.code));
        } else {
            name += QChar(static_cast<char16_t>(found.code));
        }
        at += found.length;
    }
    return name;
}

// A low surrogate right after a high one is half of a character above U+FFFF, never an
// escaped byte: decoding makes no lone high surrogate, so the two cannot be confused.
QByteArray encode_file_name(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        if (QChar::isHighSurrogate(unit) && at + 1 < name.size() && name[at + 1].isLowSurrogate()) {
            append_utf8(bytes, QChar::surrogateToUcs4(unit, name[at + 1].unicode()));
            ++at;
        } else if (is_escape(unit)) {
            bytes += static_cast<char>(unit - ESCAPE_BASE);
        } else if (QChar::isSurrogate(unit)) {
            bytes += '?';
        } else {
            append_utf8(bytes, unit);
        }
    }
    return bytes;
}

QStringList decode_arguments(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(decode_file_name(QByteArray(argv[i])));
    return words;
}
