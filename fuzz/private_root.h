// Names for a fuzz target's scratch files and folders below its private root
// (fuzz_private_root.cpp), so that they go when the process ends instead of
// piling up in /tmp run after run.
#pragma once
#include <cstdlib>
#include <string>

namespace fuzzroot {

// A mkstemp / mkdtemp template "<private root>/<stem>-XXXXXX". The root is
// the one VELMORA_ROOT names when the target starts; call this before the
// target names a root of its own.
inline std::string Template(const char* stem) {
  const char* root = std::getenv("VELMORA_ROOT");
  return std::string(root && *root ? root : "/tmp") + "/" + stem + "-XXXXXX";
}

}  // namespace fuzzroot
