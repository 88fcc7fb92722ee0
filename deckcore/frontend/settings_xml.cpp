// The front end's XML files: pugixml for well-formed texts, the tag reader for the rest.
#include "frontend/settings_xml.h"

#include <sstream>

#include "skin/xml_escape.h"
#include "utils/encoding.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Entities decoded, end-of-line bytes and blank-only values kept as they stand.
constexpr unsigned kParseOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
// Control characters are left out: XML 1.0 has no form for them, not even a character reference.
constexpr unsigned kPrintOptions =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags | pugi::format_skip_control_chars;

// pugixml hands over its output in pieces, so each call appends to what is already there.
class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// A value as XML 1.0 can hold it, so the file stays well-formed: UTF-8 (bytes that are not
// read as Windows-1252, as legacy text is), without the control characters and the two
// non-characters XML has no room for.
std::string xmlText(std::string_view value) {
  // The choice is made for the whole value: one invalid byte makes all of it read as Windows-1252,
  // including parts that would be valid UTF-8 by themselves.
  const std::string utf8 = isValidUtf8(value) ? std::string(value) : windows1252ToUtf8(value);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // The two are the bytes EF BF BE and EF BF BF. The length test keeps the look ahead inside the
    // text, and with the loop's own step `i` moves past all three bytes.
    if (c == 0xEF && i + 2 < utf8.size() && utf8[i + 1] == '\xBF' && (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) {
      i += 2;  // U+FFFE, U+FFFF
      continue;
    }
    out += utf8[i];
  }
  return out;
}

// Prints what is inside the node without its own tags, with special characters escaped again.
std::string printChildren(const pugi::xml_node& node) {
  StringWriter out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) c.print(out, "", kPrintOptions);
  return out.text;
}

bool hasElementChild(const pugi::xml_node& node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

// A node holding elements gives its inner markup, as in "<a>1</a>"; a node of text alone gives the
// decoded text, so "a&amp;b" reads as "a&b". Text split over several nodes or CDATA sections is
// joined, and comments are left out.
std::string plainText(const pugi::xml_node& node) {
  if (hasElementChild(node)) return printChildren(node);
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  return out;
}

// A pugixml node is only a handle into its document, so every view also holds the shared document
// and stays valid after the view it came from is gone.
class XmlFields : public SettingsFields {
 public:
  // The document is shared by every view into it.
  XmlFields(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node)
      : document_(std::move(document)), node_(node) {}
  // A missing field and an empty one both read as an empty string; child() tells them apart by
  // returning null for the missing one.
  std::string value(std::string_view name) const override {
    const pugi::xml_node n = find(name);
    return n ? plainText(n) : std::string();
  }
  // Nothing more to do here, as the value of a field with elements is already its markup.
  std::string embedded(std::string_view name) const override { return value(name); }
  std::unique_ptr<SettingsFields> child(std::string_view name) const override {
    const pugi::xml_node n = find(name);
    return n ? std::make_unique<XmlFields>(document_, n) : nullptr;
  }
  std::vector<std::unique_ptr<SettingsFields>> children(std::string_view name) const override {
    std::vector<std::unique_ptr<SettingsFields>> out;
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) {
      // Names are compared in lower case on the document's side only, so the caller must pass a
      // lower-case name.
      if (c.type() != pugi::node_element || toLower(c.name()) != name) continue;
      // An empty item ends the list, as it does for the tag reader below, so both kinds of text
      // give the same items: "a", an empty one and "b" yield only "a".
      if (plainText(c).empty()) break;
      out.push_back(std::make_unique<XmlFields>(document_, c));
    }
    return out;
  }
  std::string ownValue() const override { return plainText(node_); }
  // Blank text counts as a child under the parse options, so this is true for "<r></r>" but not
  // when a line break stands between the tags.
  bool foundNothing() const override { return !node_.first_child(); }
  bool wellFormed() const override { return true; }

 private:
  // Searches direct children only and takes the first match; without one it returns a null node,
  // which tests as false.
  pugi::xml_node find(std::string_view name) const {
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && toLower(c.name()) == name) return c;
    return {};
  }
  std::shared_ptr<pugi::xml_document> document_;
  pugi::xml_node node_;
};

// The tag reader's rule: the first "<name>" of the lower-cased text and the first "</name>"
// after it. Values written with escapes read back without them.
class TagFields : public SettingsFields {
 public:
  // The members are set in the order they are declared, so lower_ is made from text_ after the
  // parameter was moved into it. The flag is shared with the child views, so a find in one of them
  // counts for the whole text.
  explicit TagFields(std::string text, std::shared_ptr<bool> found = std::make_shared<bool>(false))
      : text_(std::move(text)), lower_(toLower(text_)), found_(std::move(found)) {}
  std::string value(std::string_view name) const override { return xmlUnescape(embedded(name)); }
  std::string embedded(std::string_view name) const override {
    int end = 0;
    std::string v = getXmlValue(text_, lower_, name, 0, end);
    // The end position stays 0 when the tag is not there, so a tag with an empty value still
    // counts as found.
    if (end != 0) *found_ = true;
    return v;
  }
  std::unique_ptr<SettingsFields> child(std::string_view name) const override {
    int end = 0;
    std::string v = getXmlValue(text_, lower_, name, 0, end);
    if (end == 0) return nullptr;
    *found_ = true;
    return std::make_unique<TagFields>(std::move(v), found_);
  }
  std::vector<std::unique_ptr<SettingsFields>> children(std::string_view name) const override {
    std::vector<std::unique_ptr<SettingsFields>> out;
    for (int start = 0;;) {
      int end = start;
      std::string v = getXmlValue(text_, lower_, name, start, end);
      // An empty result means either no further tag or an empty item, and both end the loop.
      // Otherwise the next search starts where this value ended.
      if (v.empty()) break;
      *found_ = true;
      out.push_back(std::make_unique<TagFields>(std::move(v), found_));
      start = end;
    }
    return out;
  }
  std::string ownValue() const override { return xmlUnescape(text_); }
  // The flag is set by the lookups, so the answer means something only after the fields have been
  // asked for; before that it is true for every text.
  bool foundNothing() const override { return !*found_; }
  bool wellFormed() const override { return false; }

 private:
  std::string text_;
  mutable std::string lower_;
  std::shared_ptr<bool> found_;
};

}  // namespace

// Built on children(), so it works for both readers and also stops at the first empty item.
std::vector<std::string> SettingsFields::values(std::string_view lowerName) const {
  std::vector<std::string> out;
  for (const auto& c : children(lowerName)) out.push_back(c->ownValue());
  return out;
}

// Never returns null. Text that does not parse, or has no root element, goes to the tag reader,
// and wellFormed() tells the caller which reader it got. pugixml parses a copy of the buffer, so
// `text` need not outlive the call.
std::unique_ptr<SettingsFields> parseSettingsText(const std::string& text) {
  auto document = std::make_shared<pugi::xml_document>();
  if (document->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) {
    const pugi::xml_node root = document->document_element();
    if (root) return std::make_unique<XmlFields>(document, root);
  }
  return std::make_unique<TagFields>(text);
}

SettingsWriter::SettingsWriter(const char* rootName) {
  root_ = document_.append_child(rootName);
  lineBreak();
}

SettingsWriter::~SettingsWriter() = default;

// The raw print format adds no layout of its own, so every line break in the file is a text node
// put there by this method.
void SettingsWriter::lineBreak() { root_.append_child(pugi::node_pcdata).set_value("\n"); }

void SettingsWriter::text(const std::string& name, std::string_view value, bool breakAfter) {
  pugi::xml_node e = root_.append_child(name.c_str());
  // set_value reads up to the first NUL, so a value with one inside would be cut short had xmlText
  // not removed it. Escaping is left to pugixml when it prints.
  e.append_child(pugi::node_pcdata).set_value(xmlText(value).c_str());
  if (breakAfter) lineBreak();
}

// Keeps markup as markup only if it parses, holds an element and prints back to exactly the same
// text; anything else is written as an escaped value. "<a>1</a>" goes in as elements, while "<a/>"
// would print as "<a></a>" and so is stored as text.
void SettingsWriter::embedded(const std::string& name, std::string_view value, bool breakAfter) {
  pugi::xml_document fragment;
  const std::string text = xmlText(value);
  if (fragment.load_buffer(text.data(), text.size(), kParseOptions | pugi::parse_fragment, pugi::encoding_utf8) &&
      hasElementChild(fragment) && printChildren(fragment) == text) {
    pugi::xml_node e = root_.append_child(name.c_str());
    // Copied and not linked, because the nodes belong to `fragment`, which is gone when the method
    // returns.
    for (pugi::xml_node c = fragment.first_child(); c; c = c.next_sibling()) e.append_copy(c);
    if (breakAfter) lineBreak();
    return;
  }
  this->text(name, value, breakAfter);
}

// The items stand side by side without line breaks between them, and the only break follows the
// closing tag.
void SettingsWriter::list(const std::string& name, const std::string& itemName, const std::vector<std::string>& items) {
  pugi::xml_node e = root_.append_child(name.c_str());
  for (const std::string& item : items)
    e.append_child(itemName.c_str()).append_child(pugi::node_pcdata).set_value(xmlText(item).c_str());
  lineBreak();
}

// Fields are written in the order given. A name given twice is written twice, and a later lookup
// by name finds the first.
void SettingsWriter::record(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields,
                            bool breakAfter) {
  pugi::xml_node e = root_.append_child(name.c_str());
  for (const auto& [field, value] : fields)
    e.append_child(field.c_str()).append_child(pugi::node_pcdata).set_value(xmlText(value).c_str());
  if (breakAfter) lineBreak();
}

// Prints the document without changing it. The last line break is added here because text after
// the root element is not part of the tree.
std::string SettingsWriter::finish() {
  StringWriter out;
  document_.save(out, "", kPrintOptions, pugi::encoding_utf8);
  return out.text + "\n";
}

}  // namespace deckcore
