#pragma once

#include <string>
#include <vector>

namespace arkwell::remote {

// The texts of every element named `localName` (whatever its namespace
// prefix) in a server's XML answer, entities decoded: the few values the
// WebDAV and S3 answers are read for ("href", "Key", "UploadId").
std::vector<std::string> XmlElementTexts(const std::string& xml, const std::string& localName);

}  // namespace arkwell::remote
