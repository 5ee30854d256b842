// apps/doviv3-player/stored_names.h
// The name a file has on disk, from what the file dialog and a drop hand the window. Qt reads
// folder entries and local file URLs as UTF-8 and turns each byte of a name that is not valid
// UTF-8 into U+FFFD, which names no file; the control needs the name's own bytes, carried as
// control/doviv3_file_names.h describes.
#pragma once

#include <QString>

class QUrl;

// The name of the file that Qt shows as shown (the file dialog's answer). A name that holds
// U+FFFD and names nothing is looked up folder by folder: each such part becomes the entry Qt
// shows under that text, when exactly one entry does; otherwise the name is kept as it came.
QString stored_name(const QString &shown);

// The local file url names, from its percent-encoded bytes, so a file manager's "%E9" stays
// the byte 0xE9; then as stored_name.
QString stored_name_of(const QUrl &url);
