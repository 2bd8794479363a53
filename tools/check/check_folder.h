// The folder a tool is given (and the command line that gives it), found as
// the checker finds it; kept apart from check.h because <filesystem> brings
// std::quoted along with it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The loader folder for a loader folder or its GDB/balls (the folder given
// as UTF-8), made absolute.
std::filesystem::path loaderFolder(const std::string& given);

// The folder as the loader host gives it: UTF-16, '\' between folders,
// ending in '\'.
std::u16string hostPath(const std::filesystem::path& folder);

// The command line of a tool that takes switches and at most one folder:
// each switch in `switches` sets its flag, a lone word is the folder. Returns
// 0 to go on, 1 for a usage error (said on standard error under `program`'s
// name), 2 when help was asked for.
int parseFolderOptions(const char* program, const std::vector<std::string>& args,
                       const std::vector<std::pair<const char*, bool*>>& switches, std::string* folder);
