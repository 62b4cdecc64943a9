// EngineProblem: why the engine file the query tools were to load was refused, for the
// line that follows the loader's fixed message. It looks again, in the loader's order, at
// the library folder and the engine file: there at all, of the right kind, owned by root
// or this user, writable by nobody else, readable, with version ranges this host
// accepts.
#pragma once

#include <string>

#include "Platform/Universe/Files/FileLocation.h"

// One line naming the folder or file at fault and what is wrong with it, without a line
// break; empty when nothing of the above is wrong (the loader itself refused the file).
std::string DescribeEngineProblem(const FileLocation& engine);
