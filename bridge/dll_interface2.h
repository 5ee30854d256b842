// bridge/dll_interface2.h
// The control's side of the link to the engine: the engine library carried inside the control
// library (resource 1) is written to <temp>/ZEZUzivizev/doviv3.dll when missing or different,
// loaded, and called through its one command entry in three call forms.
#pragma once

#include <cstdint>

#include <QString>
#include <QVariant>

#include "bridge/bridge_error.h"
#include "bridge/bridge_export.h"
#include "bridge/engine_client.h"

// Bridge state, one per host thread, shared by every control created on that thread.
struct bridge_state {
    bool EngineLoaded = false;
    void *EngineHandle = nullptr;          // from dlopen; none = nullptr
    interface1_entry EngineEntry = nullptr;
    QString EnginePath;
};

bridge_state &bridge();   // this thread's state

// Makes sure the engine file is current, loaded and its entry resolved. Throws bridge_error
// 70 (folder cannot be made) or 5001 (anything else unexpected); shows a message box and
// returns when the library does not load or lacks interface1.
void LoadEngine(bool Force);
void UnloadEngine();

QString GetTempFolder();                        // the user's own base; ends with "/"
bool MakeFolderPath(const QString &Path);
uint32_t ResourceChecksum(int32_t Id);          // 0 when the resource cannot be read
uint32_t FileChecksum(const QString &Path);     // throws bridge_error 5001 when unreadable
void WriteResourceToFile(const QString &Path, int32_t Id);
bool FileIsReadable(const QString &Path);
bool IsEmptyText(const QVariant &Value);

// The three call forms. Strings go to the engine zero-terminated in UTF-8, a file name's
// bytes as the file system holds them (file_names.h); CallEngineBuffers reads its three
// strings back from their buffers after the call.
int32_t CallEngineStrings(const QString &Command, const QString &Arg1, const QString &Arg2, const QString &Arg3);
int32_t CallEngineValues(const QString &Command, int32_t Value1, int32_t Value2, int32_t Value3);
int32_t CallEngineBuffers(QString &Command, QString &Buffer1, QString &Buffer2, int32_t Value3);

// The engine client's link through the three call forms above: the bytes the client gives
// travel as names (file_names.h), so they reach the engine unchanged. Like the call forms,
// it loads nothing: the caller runs LoadEngine first.
engine_link bridge_engine_link();
