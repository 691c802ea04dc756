// The fuzz targets, built into the replay test exactly as into the fuzzers. A new target
// fuzz/targets/<name>.cpp is added here with one line; the replay test fails for a corpus
// folder whose target is missing.
#include "../../fuzz/support/fuzz_registry.cpp"
#include "../../fuzz/support/scratch_files.cpp"
#include "../../fuzz/targets/add.cpp"
#include "../../fuzz/targets/cycle_index.cpp"
#include "../../fuzz/targets/decompress.cpp"
#include "../../fuzz/targets/dos_names.cpp"
#include "../../fuzz/targets/roundtrip.cpp"
#include "../../fuzz/support/command_run.cpp"
#include "../../fuzz/targets/extract.cpp"
#include "../../fuzz/targets/list.cpp"
#include "../../fuzz/targets/salvage.cpp"
