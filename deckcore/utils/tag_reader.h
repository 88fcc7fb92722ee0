#pragma once
// The engine's reader of XML-like texts (skins, controller descriptions, config.xml, web
// replies, the tag cache). Not an XML parser: it finds the first element of a name at or after
// a byte offset and returns the bytes between its tags, exactly by the rules below, which the
// files written for this system rely on.
//
// Most functions search a lower-case copy that the caller keeps beside the text (made here by
// toLower when its length differs from the text's), so names are given in lower case and
// values keep their case. Only the *WithAttributes and *Attributes functions see elements
// with attributes, and only a blank separates the name from them. Every function returns ""
// when it finds nothing, and then writes no output and changes no text.
#include <string>
#include <string_view>

namespace deckcore {

// Value of the first <name>...</name> at or after start; endOffset = first byte after it.
std::string getXmlValue(const std::string& text, std::string& lower, std::string_view name,
                        int start, int& endOffset);
// getXmlValue from 0; the default when the value is empty.
std::string getXmlValueOr(const std::string& text, std::string& lower, std::string_view name,
                          std::string_view defaultValue);
// For short texts without a kept copy: the name is lower-cased here. With `remove`, the whole
// element is taken out of the text; the end offset refers to the text before the removal.
std::string findXmlValue(std::string& text, std::string_view name, bool remove, int start = 0,
                         int* endOffset = nullptr);
std::string findXmlValueOr(std::string& text, std::string_view name,
                           std::string_view defaultValue, bool remove);
// As findXmlValue from 0 with removal, matching the name's case exactly in the text itself.
std::string takeXmlValueExact(std::string& text, std::string_view name, int& endOffset);
// Takes the first element out of both text and copy; repeated calls give the elements in order.
std::string takeXmlValue(std::string& text, std::string& lower, std::string_view name,
                         std::string* lowerValue = nullptr);
// Value of <name attributes>...</name> or <name>...</name>; "empty" for <name attributes/>.
std::string getXmlValueWithAttributes(const std::string& text, std::string& lower,
                                      std::string_view name, int start, int& endOffset);
// The attribute list (from the blank after the name) of <name ...>, or "empty" for <name>.
std::string getXmlAttributes(const std::string& text, std::string& lower, std::string_view name,
                             int start, int& endOffset);
// Value of name="..." in an attribute list (double quotes only; the first match counts).
std::string getXmlAttribute(const std::string& attributes, const std::string& lowerAttributes,
                            std::string_view name);
std::string wrapString(const char* prefix, std::string_view text, const char* suffix);

}  // namespace deckcore
