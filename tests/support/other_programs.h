// Other programs the tests ask as witnesses: running them, and finding them.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// A shell command; true if it exits with 0.
inline bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline bool Have(const std::string& tool) {
  return Shell("command -v " + tool + " >/dev/null 2>&1");
}

// An interpreter that has Pillow, or "". The python3 first on the path may lack it where
// the system's has it.
inline std::string PillowPython() {
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (Shell(std::string(python) + " -c 'import PIL' >/dev/null 2>&1")) return python;
  return {};
}

// The tool a command needs: "pillow" stands for the Python PillowPython found.
inline bool Available(const std::string& tool, const std::string& python) {
  return tool == "pillow" ? !python.empty() : Have(tool);
}

}  // namespace testsupport
