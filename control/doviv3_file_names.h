// control/doviv3_file_names.h
// File names as the file system holds them. A name is a string of bytes, UTF-8 as a rule but
// not always (a file copied from an older system may be named in Latin-1). The control's
// strings are QStrings, so a name travels as a QString that keeps every byte: valid UTF-8 is
// decoded, and each byte 0x80..0xFF of an invalid sequence becomes the lone low surrogate
// U+DC80..U+DCFF, a code unit that valid text never holds alone. Encoding gives the same
// bytes back, so a name read from the command line or a folder reaches the engine and the
// file system unchanged. A host that reads names itself (its command line, a folder) passes
// them to DOVIV3 and DOVIV3Conversion decoded so.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The bytes of a name (or any text the engine exchanges) as a QString, as described above.
Q_DECL_EXPORT QString decode_file_name(const QByteArray &bytes);

// A QString as bytes: UTF-8, except that each lone U+DC80..U+DCFF is its single byte
// 0x80..0xFF again. Any other lone surrogate becomes "?", as Qt's own UTF-8 encoder writes it.
Q_DECL_EXPORT QByteArray encode_file_name(const QString &name);

// The program's words after its name, decoded as names; argv as the QApplication left it
// (without the options Qt took for itself).
Q_DECL_EXPORT QStringList decode_arguments(int argc, char **argv);
