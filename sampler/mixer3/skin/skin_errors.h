#pragma once
// The errors the skin readers and the value engine raise. They pass through every reader
// untrapped; only the procedures that own a recovery (the skin load's caller, the drawing
// and mouse handlers) catch the family as TurnovaError.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace turnova {

class TurnovaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index outside an array of the skin tree.
class RangeError : public TurnovaError {
 public:
  RangeError() : TurnovaError("Subscript out of range") {}
};

// A whole number that does not fit its 16- or 32-bit field.
class OverflowError : public TurnovaError {
 public:
  OverflowError() : TurnovaError("Overflow") {}
};

// A text where a number is required.
class TypeMismatchError : public TurnovaError {
 public:
  TypeMismatchError() : TurnovaError("Type mismatch") {}
};

// Entry i of an array of the skin tree; RangeError outside it. Arrays counted from 1 keep
// an empty entry 0, so the same check serves both.
template <class Vector>
auto& checkedAt(Vector& v, long long i) {
  if (i < 0 || static_cast<unsigned long long>(i) >= v.size()) throw RangeError();
  return v[static_cast<std::size_t>(i)];
}

}  // namespace turnova
