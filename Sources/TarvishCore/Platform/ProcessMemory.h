#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The memory this process holds. The figure is the process's physical footprint: memory only it can
// hold (anonymous resident pages and swapped-out pages), not clean pages of mapped files, which the
// system can drop at any time; a mapped model file is therefore not counted.
namespace tarvish::ProcessMemory {

// The footprint in bytes, or nothing when the system does not report it.
std::optional<std::uint64_t> footprintBytes();

// The footprint reported by a Linux /proc/<pid>/status text: RssAnon plus VmSwap. Nothing when
// RssAnon is absent.
std::optional<std::uint64_t> footprintFromStatus(std::string_view status);

} // namespace tarvish::ProcessMemory
