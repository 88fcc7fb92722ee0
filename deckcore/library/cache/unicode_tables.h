#pragma once
// The character tables of the SQL text functions: one 16-bit unit in, one or more units out,
// as Unicode 5.2.0 defines the simple case mappings and as the accent removal reduces a
// character to its base characters. Generated at build time by make_unicode_tables.py.
//
// Layout: blocks[unit >> shift] names a block; the block's row of (1 << shift) + 1 offsets
// gives, for each unit of the block, its run in `units`. A run of exactly one 0xFFFF means the
// unit maps to itself. Identical blocks share one row.
#include <cstdint>

namespace deckcore {

struct UnicodeTable {
  const uint16_t* blocks;
  const uint16_t* offsets;
  const uint16_t* units;
  int shift;
};

extern const UnicodeTable kFoldTable;
extern const UnicodeTable kLowerTable;
extern const UnicodeTable kUpperTable;
extern const UnicodeTable kTitleTable;
extern const UnicodeTable kUnaccentTable;

// The run of a unit: *count units from the returned pointer, or null when it maps to itself.
inline const uint16_t* unicodeTableRun(const UnicodeTable& table, uint16_t unit, int* count) {
  const int blockSize = 1 << table.shift;
  const uint16_t* row = table.offsets + table.blocks[unit >> table.shift] * (blockSize + 1);
  const int index = unit & (blockSize - 1);
  const uint16_t begin = row[index];
  const uint16_t end = row[index + 1];
  if (end - begin == 1 && table.units[begin] == 0xFFFF) {
    *count = 1;
    return nullptr;
  }
  *count = end - begin;
  return table.units + begin;
}

// Single-unit mappings (the tables of fold, lower, upper and title hold one unit per entry).
inline uint16_t mapUnicodeUnit(const UnicodeTable& table, uint16_t unit) {
  int count = 0;
  const uint16_t* run = unicodeTableRun(table, unit, &count);
  return run ? run[0] : unit;
}

}  // namespace deckcore
