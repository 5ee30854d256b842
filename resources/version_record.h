// resources/version_record.h
// The control library's version record: what a host or an installer reads to identify it.
#pragma once

#include "resources/version.h"   // made by CMake from the project's version

struct version_record {
    const char *FileVersion;
    const char *ProductVersion;
    const char *FileVersionText;
    const char *ProductVersionText;
    const char *FileDescription;
    const char *ProductName;
    const char *InternalName;
    const char *OriginalFilename;
    const char *CompanyName;
    const char *LegalCopyright;
    bool OLESelfRegister;   // the original file registered itself with its host system
};

inline constexpr version_record control_version = {
    DOVIV3_VERSION_FOUR_PARTS,
    DOVIV3_VERSION_FOUR_PARTS,
    DOVIV3_VERSION_SHORT,
    DOVIV3_VERSION_SHORT,
    "MP3 decoder OCX ",
    DOVIV3_TITLE,
    "doduz3u100",
    "doduz3u100.ocx",
    "ZEZ Uzivizev (example.com)",
    "Copyright (C) 2026 ZEZ Uzivizev",
    true,
};

// The title string: the control's name, the About box caption, the message boxes' caption.
inline constexpr const char *control_title = DOVIV3_TITLE;

// The maker's addresses (placeholders under example.com).
inline constexpr const char *maker_home_page = "https://www.example.com/doviv3";
inline constexpr const char *maker_support_address = "support@example.com";
