#include "Platform/Universe/Files/TemporaryFileLocation.h"

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWritingPath.h"

ReferenceCounterPL::~ReferenceCounterPL() { Release(); }

void ReferenceCounterPL::Share(ReferenceCounterPL& other) {
    Release();
    if (other.count == nullptr) other.count = new uint32_t(1);
    count = other.count;
    ++*count;
}

void ReferenceCounterPL::Release() {
    if (count == nullptr) return;
    if (--*count == 0) delete count;
    count = nullptr;
}

TemporaryFileLocation::TemporaryFileLocation()
    : location(FileUtilitiesPL::GetTemporaryFileLocation(FileUtilitiesPL::GetTempDirectory())),
      directory(FileUtilitiesPL::GetTempDirectory()) {
    TemporaryFileLocation::Create();
}

TemporaryFileLocation::TemporaryFileLocation(const FileLocation& folder)
    : location(FileUtilitiesPL::GetTemporaryFileLocation(folder)), directory(folder) {
    TemporaryFileLocation::Create();
}

TemporaryFileLocation::TemporaryFileLocation(const TemporaryFileLocation& other)
    : location(other.location), directory(other.directory) {
    counter.Share(other.counter);
}

TemporaryFileLocation& TemporaryFileLocation::operator=(const TemporaryFileLocation& other) {
    if (this == &other) return *this;
    if (counter.IsLast()) TemporaryFileLocation::Delete();
    counter.Release();
    location = other.location;
    directory = other.directory;
    counter.Share(other.counter);
    return *this;
}

TemporaryFileLocation::~TemporaryFileLocation() {
    if (counter.IsLast()) TemporaryFileLocation::Delete();
}

void TemporaryFileLocation::Create() {
    for (;;) {
        try {
            FileWritingPath file(location, FileWritingPath::OpenNewFile(), AdviceFileTypes::Text());
            file.Close();
            return;
        } catch (const FileExistsError&) {
            location = FileUtilitiesPL::GetTemporaryFileLocation(directory);
        }
    }
}

void TemporaryFileLocation::Delete() {
    try {
        FileUtilities::ForceNonexistence(location);
    } catch (...) {
    }
}
