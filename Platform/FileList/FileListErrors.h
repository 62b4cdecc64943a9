// The failures of the file-list reader and the in-memory list.
#pragma once

// The document is no file list (wrong or missing Content-Type).
class __attribute__((visibility("default"))) NotAFileList {};
// An item index at or past the item count.
class __attribute__((visibility("default"))) IndexError {};
