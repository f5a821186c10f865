#pragma once

#include <optional>
#include <string>
#include <vector>

// The reading subcommands of arkwell-zip: list, test, extract and versions. Each
// takes the arguments after its own name and returns the exit status.
int ListCommand(const std::vector<std::string>& args);
int TestCommand(const std::vector<std::string>& args, std::optional<unsigned> threads);
int ExtractCommand(const std::vector<std::string>& args, std::optional<unsigned> threads);
int VersionsCommand(const std::vector<std::string>& args);

// Shared with the create form.
std::optional<unsigned> ParseThreads(const std::string& text);
// The first line of the file (without a CR), or nothing when it cannot be read.
std::optional<std::string> ReadPasswordFile(const std::string& path);
