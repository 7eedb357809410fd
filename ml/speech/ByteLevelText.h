#pragma once

#include <string>

// Byte-level BPE pieces spell each byte as one printable character (a space is "Ġ"); this turns a
// piece back into the bytes it stands for. Characters outside the byte alphabet are dropped.
std::string byteLevelToBytes(const std::string& piece);
