// bridge/engine_file.h
// The engine file in its folder, reached only through the folder's descriptor: the file that
// was compared with the control's engine, or the one just written, is the one loaded.
#pragma once

#include <vector>

#include <sys/types.h>

#include <QString>

#include "bridge/engine_folder.h"
#include "resources/engine_resource.h"

// Fills size bytes from offset of the file at fd; false when a read fails or the file ends
// first.
bool read_at(int fd, unsigned char *bytes, std::size_t size, off_t offset);

// Fills bytes (sized by the caller) from the start of the file at fd, as read_at does.
bool read_whole(int fd, std::vector<unsigned char> &bytes);

// True when fd is a regular file of this user's that nobody else may write and that holds
// resource byte for byte. Throws 5001 when it cannot be read.
bool holds_resource(int fd, const resource_bytes &resource);

// Writes resource beside the file name in folder under a fresh name and renames it into
// place once every byte is written and the size checked. Answers the written file, open; on
// failure removes what it made, leaves any old file as it was, and answers -1 with the
// reason in error (an errno value).
owned_fd write_engine_file(int folder, const char *name, const resource_bytes &resource, int &error);

// The engine file in folder when it holds resource, else a fresh copy put in its place (a
// link there is replaced, never followed). Throws 5001, with the reason when a write failed.
owned_fd current_engine_file(int folder, const resource_bytes &resource);

// Loads the library open at fd, which holds resource: that file, or a module the loader
// already has of the same file; nullptr when the loader refuses it.
void *load_engine_file(int fd, const resource_bytes &resource);
