#pragma once
// The status client's input cut into its elements: <auth>token</auth> and <cmd>text</cmd>, the
// tags in any case, in the order they stand. One pass over the bytes, nothing copied but the
// elements' texts, so a flood costs time in proportion to its size. Text outside the elements
// is passed over; an element waiting for its end stops the cut, and it and what follows stay
// for the next bytes. Pure: any thread.
#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace turnova {

struct StatusElement {
  bool isAuth = false;  // <auth>; otherwise <cmd>
  QByteArray text;      // the bytes between the tags, as sent
};

struct StatusInputCut {
  std::vector<StatusElement> elements;
  // The leading bytes done with (the complete elements and the text before each); the caller
  // removes them and keeps the rest.
  qsizetype consumed = 0;
};

StatusInputCut cutStatusInput(QByteArrayView input);

}  // namespace turnova
