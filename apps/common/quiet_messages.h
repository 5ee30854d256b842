// apps/common/quiet_messages.h
// Qt's notes that say nothing to a person at a terminal.
#pragma once

// Drops Qt's warning that XDG_RUNTIME_DIR is not set (a root shell, a service, CI: no desktop
// login made that folder). Qt falls back to a folder of its own and works on; the programs
// need nothing of it, and the line came before every command, --help included. Every other
// message goes on to the handler that was in place. Call before the application is made.
void drop_runtime_folder_notice();
