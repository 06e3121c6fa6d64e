#pragma once

// The resident size of the process at the named points of its life (start, each part of
// the launch, each part made on demand) and the time since the process started, written to
// the file SAYVO_MEMORY_MARKS names, as `rss_<name>_mb: value` and `at_<name>_ms: value`
// lines, so the idle benchmark can show where memory and launch time go. Costs nothing when
// the variable is not set.
namespace MemoryMarks {

bool enabled();
void mark(const char *name);

} // namespace MemoryMarks
