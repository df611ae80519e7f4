// Helpers for the suite's tests: the private root folder every test process
// runs in, and small file helpers for writing fixtures.
#pragma once
#include <string>
#include <string_view>

namespace testsupport {

// The fresh folder that VELMORA_ROOT names for this test process.
const std::string& Root();

// A new folder below Root(), unique within the process and the same for a
// death test's child as for its parent.
std::string NewFolder(std::string_view stem);

// Writes (replaces) a file with the given bytes; returns false on failure.
bool WriteFile(const std::string& path, std::string_view bytes);

// Reads a whole file; an empty string when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace testsupport
