// TemporaryFileLocation: a freshly created, empty temporary file that lives until the
// last copy of its object goes. Copies share one count; the file is deleted when the
// last of them is destroyed. The file is created new-only (O_EXCL), never opened under
// a guessed name that something else may already hold.
#pragma once

#include <cstdint>

#include "Platform/Universe/Files/FileLocation.h"

// The count shared by all copies of one temporary file; none until the first copy.
class ReferenceCounterPL {
public:
    ReferenceCounterPL() = default;
    ReferenceCounterPL(const ReferenceCounterPL&) = delete;
    ReferenceCounterPL& operator=(const ReferenceCounterPL&) = delete;
    virtual ~ReferenceCounterPL();  // decrements; frees the count at 0

    // Whether the holder is the last (or only) reference.
    bool IsLast() const { return count == nullptr || *count == 1; }
    // Shares other's count, making one for it first when it has none.
    void Share(ReferenceCounterPL& other);
    void Release();

private:
    uint32_t* count = nullptr;
};

class TemporaryFileLocation {
public:
    TemporaryFileLocation();                                   // in the temporary folder
    explicit TemporaryFileLocation(const FileLocation& directory);
    TemporaryFileLocation(const TemporaryFileLocation& other);
    TemporaryFileLocation& operator=(const TemporaryFileLocation& other);
    virtual ~TemporaryFileLocation();

    // Creates the file empty, drawing new names while one exists.
    virtual void Create();
    // Removes the file; failures are swallowed.
    virtual void Delete();

    const FileLocation& Location() const { return location; }
    operator const FileLocation&() const { return location; }

private:
    FileLocation location;
    FileLocation directory;
    mutable ReferenceCounterPL counter;
};
