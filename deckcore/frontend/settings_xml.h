#pragma once
// The XML of the front end's own files (config.xml, playlistcolumns.xml): a reader that looks
// elements up among one element's children without regard to case, the first in document order
// winning, values never trimmed; and a writer that keeps a fixed element order and line layout
// while the library escapes every value. A text that is not well-formed XML is read with the
// tag reader instead, element by element, so an old file with a raw "&" loses nothing.
//
// Threads: plain values, used by one thread at a time.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>


namespace deckcore {

class SettingsFields {
 public:
  virtual ~SettingsFields() = default;
  // The text of the first child named `lowerName`: its characters as they stand.
  virtual std::string value(std::string_view lowerName) const = 0;
  // The first child as written, nested elements included, for texts another unit reads.
  virtual std::string embedded(std::string_view lowerName) const = 0;
  // The first child, to look inside; none when missing.
  virtual std::unique_ptr<SettingsFields> child(std::string_view lowerName) const = 0;
  // Every child of that name in order, up to the first empty one.
  virtual std::vector<std::unique_ptr<SettingsFields>> children(std::string_view lowerName) const = 0;
  // This element's own text.
  virtual std::string ownValue() const = 0;
  // The values of `children`.
  std::vector<std::string> values(std::string_view lowerName) const;
  // True while no lookup of the whole text has found an element.
  virtual bool foundNothing() const = 0;
  virtual bool wellFormed() const = 0;
};

// The root's children of a well-formed text, else the tag reader over the whole text.
std::unique_ptr<SettingsFields> parseSettingsText(const std::string& text);

class SettingsWriter {
 public:
  explicit SettingsWriter(const char* rootName);
  ~SettingsWriter();
  // One element with a text value, then a line break unless told otherwise.
  void text(const std::string& name, std::string_view value, bool lineBreak = true);
  // A text another unit wrote: kept as nested elements when it is well-formed XML that reads
  // back byte for byte, else as an escaped text.
  void embedded(const std::string& name, std::string_view value, bool lineBreak = true);
  // An element holding one `itemName` element per item, all on one line.
  void list(const std::string& name, const std::string& itemName, const std::vector<std::string>& items);
  // An element holding the given elements in order, all on one line.
  void record(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields,
              bool lineBreak = true);
  // The whole file: the root element on its own first line, a line break after its end.
  std::string finish();

 private:
  pugi::xml_document document_;
  pugi::xml_node root_;
  void lineBreak();
};

}  // namespace deckcore
