// The version properties that every engine host program (the agent and the query
// tools) carries in its "VersionStringResource" section, read by libraries and tools
// from the file on disk. Include this header in the source file that holds main.
// The variable is inline, so including it elsewhere too still leaves one copy in
// the program; it is marked used so the linker keeps it although nothing reads it.
//
// Each text ends with its own NUL, the string's final NUL is the empty key that
// closes the table, and every text is its own literal so that a NUL followed by a
// digit is never read as an octal escape.
#pragma once

#define VYR_HOST_VERSION "1.0.0.0"
#define VYR_HOST_FILE_VERSION "1, 0, 0, 0"

__attribute__((used, section("VersionStringResource"))) inline const char cHostVersionStringResource[] =
    "Version\0" VYR_HOST_VERSION
    "\0"
    "Comments\0"
    "Endpoint agent and relevance query tools\0"
    "CompanyName\0"
    "Vantir\0"
    "FileDescription\0"
    "Engine host\0"
    "FileVersion\0" VYR_HOST_FILE_VERSION
    "\0"
    "InternalName\0"
    "VYRClient\0"
    "LegalCopyright\0"
    "\0"
    "LegalTrademarks\0"
    "\0"
    "OriginalFilename\0"
    "VYRClient\0"
    "PrivateBuild\0"
    "\0"
    "ProductName\0"
    "VYRClient\0"
    "ProductVersion\0" VYR_HOST_FILE_VERSION
    "\0"
    "SpecialBuild\0"
    "\0"
    "EvaluatorRange\0"
    "6-6\0"
    "ContextRange\0"
    "17-17\0"
    "ModuleName\0"
    "HostApplication\0";
