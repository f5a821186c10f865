/*
 * Pulls element texts out of XML with plain string searches: each start tag whose name after any
 * namespace prefix matches is followed by its text up to the next '<', and that text has the five
 * predefined entities decoded. An element holding child elements therefore yields only what
 * precedes its first child.
 */
#include "remote/xml_text.h"

namespace arkwell::remote {

namespace {

std::string Decoded(const std::string& text) {
  static const struct {
    const char* Entity;
    char Character;
  } Entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& entity : Entities) {
        const std::string name = entity.Entity;
        if (text.compare(i, name.size(), name) == 0) {
          plain += entity.Character;
          // Together with the loop's ++i this steps past the whole entity: "&amp;" moves i by 4,
          // then 1.
          i += name.size() - 1;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) plain += text[i];
  }
  return plain;
}

}  // namespace

std::vector<std::string> XmlElementTexts(const std::string& xml, const std::string& localName) {
  std::vector<std::string> texts;
  size_t at = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = xml.substr(at + 1, end - at - 1);
    at = end + 1;
    // Closing tags, declarations, comments and self-closing tags such as <resourcetype/> are
    // skipped; the last have no text.
    if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/') continue;
    tag = tag.substr(0, tag.find_first_of(" \t\r\n"));
    const size_t colon = tag.find(':');
    if ((colon == std::string::npos ? tag : tag.substr(colon + 1)) != localName) continue;
    // Text that runs to the end of the input with no further '<' is not taken, and the scan stops.
    const size_t close = xml.find('<', at);
    if (close == std::string::npos) break;
    texts.push_back(Decoded(xml.substr(at, close - at)));
  }
  return texts;
}

}  // namespace arkwell::remote
