// The folder a tool is given, found as the checker finds it; kept apart from
// check.h because <filesystem> brings std::quoted along with it.
#pragma once

#include <filesystem>
#include <string>

// The loader folder for a loader folder or its GDB/balls (the folder given
// as UTF-8), made absolute.
std::filesystem::path loaderFolder(const std::string& given);

// The folder as the loader host gives it: UTF-16, '\' between folders,
// ending in '\'.
std::u16string hostPath(const std::filesystem::path& folder);
