// Forced into every C++ file of the image. A hidden symbol is reached relative to the program counter; any other
// would be reached through a linker-made table of absolute addresses, which nobody fixes up.
#pragma once

#pragma GCC visibility push(hidden)
