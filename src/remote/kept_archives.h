#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arkwell::remote {

// Earlier archives on the server are named after the modification time of
// the copy they were ("Task 2026-12-14 09-00-00.zip", local time), so their
// names sort by age.
std::string KeptArchiveName(const std::string& stem, std::int64_t modifiedTime);
// The time a kept archive's name gives (seconds since 1970), or none when
// `name` is not one of `stem`'s kept archives.
std::optional<std::int64_t> KeptArchiveTime(const std::string& stem, const std::string& name);
// `stem`'s kept archives among `names` beyond the `keep` newest, oldest last.
std::vector<std::string> KeptArchivesBeyond(const std::string& stem, const std::vector<std::string>& names, int keep);
// "Task" of "Task.zip".
std::string ArchiveStem(const std::string& remoteName);

}  // namespace arkwell::remote
